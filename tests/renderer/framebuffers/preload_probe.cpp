// A library that tests load by path to see whether a preload tried it.
extern "C" int korvel_preload_probe() {
    return 80;
}
