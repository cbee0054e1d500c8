// The luminance histogram shared by the luminance adaptation passes: 256 counters of 32 bits.
// Bin 0 counts pixels too dark to matter; bins 1 to 255 cover log2(luminance) from
// minLuminance over the luminance range, evenly.
const uint histogramBinCount = 256u;
const float darkLuminance = 0.005;

float luminanceOf(vec3 color) {
    return dot(color, vec3(0.2126, 0.7152, 0.0722));
}
