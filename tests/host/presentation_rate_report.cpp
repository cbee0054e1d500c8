/*
 * Wraps a renderer port in another of the same interface, so the caller can use it in the
 * original's place. The wrapper owns the wrapped port and passes calls straight through;
 * update_screen alone adds work, reading the rate back from the wrapped port and printing it to
 * standard error.
 */
#include "presentation_rate_report.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace test_host {
namespace {

using Clock = std::chrono::steady_clock;

// A pure virtual method added to the port breaks the build until it is forwarded here, but one
// with a default body would run that body and miss the wrapped application.
class RateReportingApplication final : public host::UlvoApplicationPort {
public:
    // The pointer must not be null: the methods use it unchecked.
    explicit RateReportingApplication(std::unique_ptr<host::UlvoApplicationPort> application)
        : application_(std::move(application)) {}

    Ulvo::UserConfiguration& user_config() override {
        return application_->user_config();
    }
    Ulvo::EnhancementConfiguration& enhancement_config() override {
        return application_->enhancement_config();
    }
    int32_t setup() override {
        return application_->setup();
    }
    int32_t chosen_graphics_api() const override {
        return application_->chosen_graphics_api();
    }
    void set_full_screen(bool full_screen) override {
        application_->set_full_screen(full_screen);
    }
    void update_user_config(bool discard_framebuffers) override {
        application_->update_user_config(discard_framebuffers);
    }
    void update_multisampling() override {
        application_->update_multisampling();
    }
    void publish_enhancement_config() override {
        application_->publish_enhancement_config();
    }
    void process_display_list(uint32_t ucode, uint32_t ucode_data, uint32_t display_list) override {
        application_->process_display_list(ucode, ucode_data, display_list);
    }
    void update_screen() override {
        application_->update_screen();
        const Clock::time_point now = Clock::now();
        if (now >= next_report_) {
            // Counted from now, not from the old deadline, so a five-second stall is followed by
            // one line rather than five in a row.
            next_report_ = now + std::chrono::seconds(1);
            // The rate comes in thousandths of a frame per second: 59940 prints as 59.940.
            std::fprintf(stderr, "[test-host] presentation rate %.3f fps\n",
                         static_cast<double>(application_->presentation_rate()) / 1000.0);
        }
    }
    void end() override {
        application_->end();
    }
    std::optional<uint32_t> display_refresh_rate() override {
        return application_->display_refresh_rate();
    }
    uint32_t swap_chain_height() override {
        return application_->swap_chain_height();
    }
    uint32_t presentation_rate() override {
        return application_->presentation_rate();
    }
    void install_user_interface(std::function<void()> ui, std::function<void()> input) override {
        application_->install_user_interface(std::move(ui), std::move(input));
    }

private:
    std::unique_ptr<host::UlvoApplicationPort> application_;
    // Starts one second after construction, so earlier updates print nothing.
    Clock::time_point next_report_ = Clock::now() + std::chrono::seconds(1);  // screen updates: Gfx Thread only
};

}  // namespace

std::unique_ptr<host::UlvoApplicationPort> reporting_presentation_rate(
    std::unique_ptr<host::UlvoApplicationPort> application) {
    return std::make_unique<RateReportingApplication>(std::move(application));
}

}  // namespace test_host
