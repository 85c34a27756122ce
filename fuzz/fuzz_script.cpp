// The stand-in's input script: the input is the script text. It is parsed
// from memory and from a file, and a script that parses is played to its end.
#include "scratch.h"
#include "script.h"

#include <string>
#include <string_view>

namespace {

// Plays at most this many waiting points; longer scripts are only parsed.
constexpr long MAX_PLAYED = 200000;

// Line numbers count from 1 and may repeat but not go back, so several steps can share a line.
// `lines` is an upper bound, not an exact count of lines holding steps.
void check_steps(const pc::Script& script, size_t lines) {
    int last_line = 0;
    for (const pc::ScriptStep& step : script.steps) {
        FUZZ_CHECK(step.line >= last_line && step.line >= 1 &&
                   static_cast<size_t>(step.line) <= lines);
        last_line = step.line;
        switch (step.kind) {
        case pc::ScriptStep::Move:
            FUZZ_CHECK(step.x >= 0 && step.x <= 4095 && step.y >= 0 && step.y <= 4095);
            break;
        case pc::ScriptStep::Press:
        case pc::ScriptStep::Release:
            FUZZ_CHECK(step.button == 1 || step.button == 2 || step.button == 4);
            break;
        case pc::ScriptStep::Wait:
            FUZZ_CHECK(step.count >= 1 && step.count <= 1000000);
            break;
        case pc::ScriptStep::Snap:
        case pc::ScriptStep::Type:
            FUZZ_CHECK(!step.text.empty());
            break;
        case pc::ScriptStep::Key:
            break;
        }
    }
}

// The number of advances is worked out from the steps first, then the player must need exactly
// that many: finishing early fails inside the loop, finishing late fails after it.
void play(const pc::Script& script) {
    long points = 0;
    // A wait gives its count, typed text one point per character, any other step one. A wait of 3,
    // the text "ab" and a key make 3 + 2 + 1 = 6.
    for (const pc::ScriptStep& step : script.steps)
        points += step.kind == pc::ScriptStep::Wait   ? step.count
                  : step.kind == pc::ScriptStep::Type ? static_cast<long>(step.text.size())
                                                      : 1;
    if (points > MAX_PLAYED)
        return;
    pc::ScriptPlayer player(script);
    for (long i = 0; i < points; ++i) {
        FUZZ_CHECK(!player.finished());
        const pc::ScriptStep* step = player.advance();
        // Typed text has to come out as steps of another kind, one per character, never as the
        // Type step itself.
        FUZZ_CHECK(step != nullptr && step->kind != pc::ScriptStep::Type);
    }
    FUZZ_CHECK(player.finished() && player.advance() == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto script = pc::parse_script(text, error);
    FUZZ_CHECK(script.has_value() == error.empty());
    if (!script) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
    } else {
        // Starts at 1 because the last line needs no newline: "a\nb" has one newline and two
        // lines.
        size_t lines = 1;
        for (char c : text)
            lines += c == '\n';
        FUZZ_CHECK(script->steps.size() <= pc::kMaxScriptSteps);
        check_steps(*script, lines);
        play(*script);
    }

    static const std::string path = fuzz::scratch_path("input.script");
    fuzz::write_file(path, data, size);
    std::string file_error;
    const auto loaded = pc::load_script(path, file_error);
    // Both routes must agree on success, which also makes reading `script` below valid whenever
    // `loaded` holds a value.
    FUZZ_CHECK(loaded.has_value() == script.has_value());
    if (loaded)
        FUZZ_CHECK(loaded->steps.size() == script->steps.size());
    else
        FUZZ_CHECK(file_error.find(path) != std::string::npos);
    return 0;
}
