// The "Event" column of the sub-sound list: for a bank whose events were found, the first
// event path that plays each sub-sound, every one of them in its tooltip. Hidden for other
// banks.
#pragma once

#include <QObject>

class SubSoundPanel;

class EventColumn : public QObject {
    Q_OBJECT

public:
    /// Adds the column to `panel`, which owns this object.
    explicit EventColumn(SubSoundPanel* panel);

    int Column() const { return column_; }

private slots:
    void Fill();

private:
    SubSoundPanel* panel_;
    int column_;
};
