#include "engine/Reporting.h"

#include <cstring>

#include "state/AppState.h"
#include "ui/FormSeam.h"

void ReportResult(EngineResult result)
{
    // Silence rests on the text, not the code.
    const char* text = EngineResultText(result);
    if (std::strcmp(text, "No errors.") == 0)
        return;
    ShowBox(BoxKind::Result, QStringLiteral("Error:") + QString::fromLatin1(text));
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
