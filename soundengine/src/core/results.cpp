// EngineResultText, made from the one list of codes and texts.
#include "soundengine/soundengine.h"

namespace {

struct ResultText {
    EngineResult code;
    const char* text;
};

#define ENGINE_RESULT_TEXT(name, value, text) {name, text},
constexpr ResultText kTexts[] = {ENGINE_RESULT_CODES(ENGINE_RESULT_TEXT)};
#undef ENGINE_RESULT_TEXT

} // namespace

const char* EngineResultText(EngineResult result)
{
    for (const ResultText& entry : kTexts) {
        if (entry.code == result)
            return entry.text;
    }
    return "Unknown error.";
}
