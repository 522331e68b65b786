// What the sub-sound list has for putting changed sounds back: "Replace…" and "Save bank
// as…" beside its filter, and a "Status" column beside the name that says "Replaced" for
// each sub-sound whose new sound is queued (which file, in its tooltip). The column shows
// only for a bank with something queued.
#pragma once

#include <QObject>

class FormSeam;
class QMenu;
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
    /// "Replace…", "Keep the bank's sound" (for chosen sub-sounds that are replaced) and
    /// "Save bank as…", for the list's context menu.
    void AddMenuItems(QMenu& menu);

public slots:
    /// Marks the listed bank's queued sub-sounds from State.Replacements, after dropping the
    /// queues of banks no longer in the table.
    void Fill();

private:
    SubSoundPanel* panel_;
    FormSeam& form_;
    int column_;
};
