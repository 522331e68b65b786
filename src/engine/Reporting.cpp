#include "engine/Reporting.h"

#include <cstring>
#include <utility>

#include "state/AppState.h"
#include "ui/FormSeam.h"

namespace {

ReportGathering* gathering = nullptr;

} // namespace

ReportGathering::ReportGathering()
    : outer_(gathering)
{
    gathering = this;
}

ReportGathering::~ReportGathering()
{
    gathering = outer_;
}

QStringList ReportGathering::Take()
{
    return std::exchange(texts_, {});
}

void ReportText(const QString& text)
{
    if (gathering) {
        if (!gathering->texts_.contains(text))
            gathering->texts_ << text;
        return;
    }
    ShowBox(BoxKind::Result, QStringLiteral("Error:") + text);
}

void ReportResult(EngineResult result)
{
    // Silence rests on the text, not the code.
    const char* text = EngineResultText(result);
    if (std::strcmp(text, "No errors.") == 0)
        return;
    ReportText(QString::fromLatin1(text));
}

EngineResult Report(EngineResult result)
{
    State.LastResult = result;
    ReportResult(result);
    return result;
}

void ShowErrorBox(const QString& text)
{
    ShowBox(BoxKind::Error, text);
}
