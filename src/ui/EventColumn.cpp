/*
 * Adds a hidden "Event" column to the sub-sound panel and fills it whenever the panel emits Shown,
 * from the listing's event paths for each sub-sound.
 */
#include "ui/EventColumn.h"

#include <QStringList>
#include <QTreeWidget>

#include "ui/SubSoundPanel.h"

EventColumn::EventColumn(SubSoundPanel* panel)
    : QObject(panel)
    , panel_(panel)
    , column_(panel->AddColumn(QStringLiteral("Event"), 220, true))
{
    panel->List->setColumnHidden(column_, true);
    connect(panel, &SubSoundPanel::Shown, this, &EventColumn::Fill);
}

void EventColumn::Fill()
{
    const auto& events = panel_->Listing().events;
    // Hidden when the listing has no events at all.
    panel_->List->setColumnHidden(column_, events.empty());
    for (std::size_t i = 0; i < events.size(); ++i) {
        QTreeWidgetItem* item = panel_->ItemOf(static_cast<int>(i));
        // Sub-sounds without a row or without any event path are skipped.
        if (!item || events[i].empty())
            continue;
        QStringList paths;
        for (const std::string& path : events[i])
            paths << QString::fromStdString(path);
        item->setText(column_, paths.front());
        item->setToolTip(column_, paths.join(QLatin1Char('\n')));
    }
}
