// How engine results and the program's own failures reach the user.
#pragma once

#include <QString>
#include <QStringList>

#include "soundengine/soundengine.h"

/// The application title: caption of the result and exception boxes.
inline constexpr char AppTitle[] = "Corvane Audio Extractor";

inline constexpr char OldEngineMessage[] = "You are using an old version of FMOD. Error code: 0.";
inline constexpr char NotLoadedPlayMessage[] = "Not Loaded file. Error code: 10.";
inline constexpr char NotLoadedSaveMessage[] = "Not Loaded file. Error code: 11.";
inline constexpr char NotLoadedSaveAllMessage[] = "Not Loaded file. Error code: 12.";

/// Shows "Error:" + the engine's text for `result` unless that text is "No errors.".
void ReportResult(EngineResult result);

/// Stores `result` in State.LastResult, then reports it.
EngineResult Report(EngineResult result);

/// One of the program's own "ERROR" boxes (the texts above).
void ShowErrorBox(const QString& text);

/// Shows "Error:" + `text` as a result box, or gathers it while a ReportGathering lives.
void ReportText(const QString& text);

/// While one lives, the reports of engine results (and ReportText) are kept instead of
/// shown, so that a command over many banks can tell them at its end, each with its bank.
/// Scopes nest: the innermost one gathers.
class ReportGathering {
public:
    ReportGathering();
    ~ReportGathering();
    ReportGathering(const ReportGathering&) = delete;
    ReportGathering& operator=(const ReportGathering&) = delete;

    /// The texts gathered since the last Take, each once, in the order they came.
    QStringList Take();

private:
    friend void ReportText(const QString& text);
    ReportGathering* outer_;
    QStringList texts_;
};
