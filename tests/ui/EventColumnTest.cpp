// The sub-sound list's "Event" column: shown with the first event path of each sub-sound of
// an authoring-tool bank whose events are found, every path in its tooltip, sortable; hidden
// for other banks.
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "engine/Listing.h"
#include "support/project_builder.h"
#include "support/temp_dir.h"
#include "ui/EventColumn.h"
#include "ui/SubSoundPanel.h"

using namespace cvetest;

TEST(EventColumnTest, ShowsTheEventsOfABanksSubSoundsAndHidesForOthers)
{
    // Sub-sound 0 is played by event:/Zoo/B and event:/A, 1 by event:/M, 2 by none.
    const Generation gen{0x8E};
    ProjectBank bank;
    bank.fsb5s = {pcmTakes(3)};
    for (int i = 0; i < 3; ++i)
        bank.waveforms.push_back(gen.waveform(G(100 + i), i));
    bank.objects = {gen.event(G(1), G(11)), gen.timeline(G(11), G(1), {G(21)}),
        gen.event(G(2), G(12)), gen.timeline(G(12), G(2), {G(21)}), gen.event(G(3), G(13)),
        gen.timeline(G(13), G(3), {G(22)}), gen.waveformInstrument(G(21), G(100)),
        gen.waveformInstrument(G(22), G(101)), gen.waveformInstrument(G(23), G(102))};
    TempDir dir;
    const std::string path = dir.write("Game.bank", buildProjectBank(bank));
    dir.write("Master.strings.bank",
        buildStringsBank({{G(1), "event:/Zoo/B"}, {G(2), "event:/A"}, {G(3), "event:/M"},
            {bank.guid, "bank:/Game"}}));

    SubSoundPanel panel;
    const EventColumn events(&panel);
    const int column = events.Column();
    panel.ShowBank(path, QStringLiteral("Game.bank"), ReadListing(path));
    EXPECT_FALSE(panel.List->isColumnHidden(column));
    EXPECT_EQ(panel.List->headerItem()->text(column), QStringLiteral("Event"));
    EXPECT_EQ(panel.ItemOf(0)->text(column), QStringLiteral("event:/A"));
    EXPECT_EQ(panel.ItemOf(0)->toolTip(column), QStringLiteral("event:/A\nevent:/Zoo/B"));
    EXPECT_EQ(panel.ItemOf(1)->text(column), QStringLiteral("event:/M"));
    EXPECT_EQ(panel.ItemOf(2)->text(column), QString());

    // The filter finds a sub-sound by any of its events, as by its name.
    panel.Filter->setText(QStringLiteral("zoo"));
    EXPECT_FALSE(panel.ItemOf(0)->isHidden());
    EXPECT_TRUE(panel.ItemOf(1)->isHidden());
    EXPECT_TRUE(panel.ItemOf(2)->isHidden());
    panel.Filter->setText(QStringLiteral("EVENT:/M"));
    EXPECT_TRUE(panel.ItemOf(0)->isHidden());
    EXPECT_FALSE(panel.ItemOf(1)->isHidden());
    // A filter typed before the bank is shown holds for its events too.
    panel.Filter->setText(QStringLiteral("zoo"));
    panel.ShowBank(path, QStringLiteral("Game.bank"), ReadListing(path));
    EXPECT_FALSE(panel.ItemOf(0)->isHidden());
    EXPECT_TRUE(panel.ItemOf(1)->isHidden());
    panel.Filter->clear();

    panel.List->sortItems(column, Qt::DescendingOrder);
    EXPECT_EQ(panel.List->topLevelItem(0)->data(0, SubIndexRole).toInt(), 1);
    EXPECT_EQ(panel.List->topLevelItem(2)->data(0, SubIndexRole).toInt(), 2);

    // A bank with no strings bank beside it: no column.
    TempDir other;
    const std::string plain = other.write("Other.bank", buildProjectBank(bank));
    panel.ShowBank(plain, QStringLiteral("Other.bank"), ReadListing(plain));
    EXPECT_TRUE(panel.List->isColumnHidden(column));
}
