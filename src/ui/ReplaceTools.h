// What the sub-sound list has for putting changed sounds back: "Replace…" and "Save bank
// as…" beside its filter, and a "Status" column beside the name that says "Replaced" for
// each sub-sound whose new sound is queued (which file, in its tooltip). The column shows
// only for a bank with something queued.
#pragma once

#include <QObject>

class FormSeam;
class QPushButton;
class SubSoundPanel;

class ReplaceTools : public QObject {
    Q_OBJECT

public:
    /// Adds the buttons and the column to `panel`, which owns this object; the buttons run
    /// their commands on `form`.
    ReplaceTools(SubSoundPanel* panel, FormSeam& form);

    QPushButton* ReplaceBtn;
    QPushButton* SaveBankAsBtn;
    int Column() const { return column_; }

public slots:
    /// Marks the listed bank's queued sub-sounds from State.Replacements, after dropping the
    /// queues of banks no longer in the table.
    void Fill();

private:
    SubSoundPanel* panel_;
    int column_;
};
