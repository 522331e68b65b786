/*
 * Adds "Replace…", "Save bank as…" and a Status column to the sub-sound panel, and keeps them in
 * step with State.Replacements, which maps each bank to a map from sub-sound index to the text its
 * tooltip shows. Fill runs once here and again on each Shown of the panel. It drops the queues of
 * banks gone from the file list, then sets the buttons and the column for the listed bank. The
 * buttons and menu items only call the commands with the form.
 */
#include "ui/ReplaceTools.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "export/ReplaceCommands.h"
#include "state/AppState.h"
#include "ui/SubSoundPanel.h"

namespace {

QPushButton* ToolButton(const QString& text, const QString& hint)
{
    auto* button = new QPushButton(text);
    button->setToolTip(hint);
    button->setFixedHeight(22);
    return button;
}

} // namespace

ReplaceTools::ReplaceTools(SubSoundPanel* panel, FormSeam& form)
    : QObject(panel)
    , ReplaceBtn(ToolButton(QStringLiteral("Replace…"),
          QStringLiteral("Put another sound file in the place of the chosen sub-sound")))
    , SaveBankAsBtn(ToolButton(QStringLiteral("Save bank as…"),
          QStringLiteral("Write this bank, with the sounds put in its sub-sounds' place, into a "
                         "new file; the bank itself is left as it is")))
    , panel_(panel)
    , form_(form)
    , column_(panel->AddColumn(QStringLiteral("Status"), 64))
{
    panel->AddListTool(ReplaceBtn);
    panel->AddListTool(SaveBankAsBtn);
    // Beside the name, where it is seen without scrolling.
    panel->List->header()->moveSection(column_, SubNameColumn + 1);
    connect(ReplaceBtn, &QPushButton::clicked, this, [this] { ReplaceCommand(form_); });
    connect(SaveBankAsBtn, &QPushButton::clicked, this, [this] { SaveBankAsCommand(form_); });
    connect(panel, &SubSoundPanel::Shown, this, &ReplaceTools::Fill);
    Fill();
}

void ReplaceTools::AddMenuItems(QMenu& menu)
{
    const auto queued = State.Replacements.find(panel_->Bank());
    // Keep is enabled only when at least one chosen index has a queued entry for this bank; with
    // no queue for the bank it stays disabled.
    bool anyChosenQueued = false;
    if (queued != State.Replacements.end())
        for (const int index : panel_->Chosen())
            anyChosenQueued = anyChosenQueued || queued->second.count(index) > 0;
    QAction* replace = menu.addAction(ReplaceBtn->text());
    // Mirrors what Fill last set on the buttons, so the menu and the buttons agree.
    replace->setEnabled(ReplaceBtn->isEnabled());
    connect(replace, &QAction::triggered, this, [this] { ReplaceCommand(form_); });
    QAction* keep = menu.addAction(QStringLiteral("Keep the bank's sound"));
    keep->setEnabled(anyChosenQueued);
    connect(keep, &QAction::triggered, this, [this] { KeepBankSoundCommand(form_); });
    QAction* save = menu.addAction(SaveBankAsBtn->text());
    save->setEnabled(SaveBankAsBtn->isEnabled());
    connect(save, &QAction::triggered, this, [this] { SaveBankAsCommand(form_); });
}

void ReplaceTools::Fill()
{
    // A bank no longer listed (removed, or another Open) takes its queue with it, so that
    // listing it again later starts from the bank as it is.
    for (auto it = State.Replacements.begin(); it != State.Replacements.end();) {
        // With no FileList at all, every queue is dropped.
        if (!State.FileList || State.FileList->IndexOf(it->first) < 0)
            it = State.Replacements.erase(it);
        else
            ++it;
    }
    const auto found = State.Replacements.find(panel_->Bank());
    // An empty queue left for the bank counts as none: the column is hidden and "Save bank as…" is
    // disabled.
    const bool any = found != State.Replacements.end() && !found->second.empty();
    panel_->List->setColumnHidden(column_, !any);
    // Replace depends only on the list having sub-sounds, not on the queue.
    ReplaceBtn->setEnabled(panel_->Count() > 0);
    SaveBankAsBtn->setEnabled(any);
    for (int i = 0; i < panel_->Count(); ++i) {
        QTreeWidgetItem* item = panel_->ItemOf(i);
        // The default iterator is never dereferenced, because replaced is false whenever any is.
        // With the queue {2: x}, only row 2 gets ReplacedText and the tooltip "Replaced by x".
        // Every other row is cleared, so marks from a previous bank do not linger.
        const auto queued
            = any ? found->second.find(i) : std::map<int, std::string>::const_iterator{};
        const bool replaced = any && queued != found->second.end();
        item->setText(column_, replaced ? QString::fromLatin1(ReplacedText) : QString());
        item->setToolTip(column_,
            replaced ? QStringLiteral("Replaced by %1").arg(QString::fromLocal8Bit(queued->second))
                     : QString());
    }
}
