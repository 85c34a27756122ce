// The headless back end: no picture shown anywhere, no input of its own.
#include "display_choice.h"

namespace pc {

namespace {

class HeadlessDisplay final : public Display {
  public:
    bool interactive() const override { return false; }
    bool takes_keys() const override { return false; }
    void present(const Frame&) override {}
    void hide() override {}
    bool shown() const override { return false; }
    // Leaves the caller's frame untouched, so its old contents must not be taken for a picture.
    bool capture(Frame&) override { return false; }
    Pumped pump(HostInput&) override { return Pumped::Nothing; }
};

} // namespace

std::unique_ptr<Display> make_headless_display() {
    return std::make_unique<HeadlessDisplay>();
}

} // namespace pc
