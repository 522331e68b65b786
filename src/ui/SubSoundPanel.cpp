/*
 * Builds the sub-sound panel's widgets and keeps its list in step with one bank's listing.
 * ShowBank makes one row per sub-sound and keeps each row in items_ by index, along with the
 * listing. It then sorts, filters and sets the caption, and emits Shown so that columns added
 * through AddColumn can fill their cells. Clear empties the same state. SortBy cycles a column
 * through ascending, descending and the bank's order, and ApplyFilter runs after every change of
 * rows or order. Chosen, CurrentChosen and ItemOf map rows to sub-sound indexes through
 * SubIndexRole, which stays correct however the rows are sorted or hidden.
 */
#include "ui/SubSoundPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include "export/NameText.h"
#include "playback/Playback.h"
#include "ui/FormSeam.h"

namespace {

// The caption and filter rows have fixed heights, so only the list grows when the panel is
// resized.
constexpr int CaptionRowHeight = 27;
constexpr int FilterRowHeight = 24;

QString RateText(int rate)
{
    return QString::number(rate);
}

/// "00:01:20–00:05:00", from the loop's first frame to the end of its last one.
QString LoopText(const EngineSubSoundInfo& info)
{
    // A sound with no stored loop gets no text. A rate of zero or less also gets none, since the
    // rate divides below.
    if (!info.hasLoop || info.rate <= 0)
        return {};
    // Converts a frame number to milliseconds, capped at UINT32_MAX for FormatTime: at 44100 Hz,
    // frame 88200 gives 2000 ms.
    const auto ms = [&](std::uint64_t frame) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(
            frame * 1000 / static_cast<std::uint64_t>(info.rate), UINT32_MAX));
    };
    // loopEnd is the loop's last frame, so one is added to show where that frame ends: frames 0 to
    // 44099 at 44100 Hz read as 0 to 1000 ms.
    return FormatTime(ms(info.loopStart)) + QChar(0x2013) + FormatTime(ms(info.loopEnd + 1));
}

/// A row that sorts by SubSortRole where a column has one, else by its text.
class SubSoundItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Numeric sort values are compared only when both rows have one for the column. Columns
    // without one, such as name and codec, compare as text, ignoring case. Ties fall back to the
    // sub-sound index, so the order of equal rows is fixed rather than left to the sort.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, SubSortRole);
        const QVariant theirs = other.data(column, SubSortRole);
        if (mine.isValid() && theirs.isValid()) {
            const auto a = mine.toLongLong();
            const auto b = theirs.toLongLong();
            if (a != b)
                return a < b;
        } else {
            const int order = text(column).compare(other.text(column), Qt::CaseInsensitive);
            if (order != 0)
                return order < 0;
        }
        return data(0, SubIndexRole).toInt() < other.data(0, SubIndexRole).toInt();
    }
};

} // namespace

// Lays the panel out top to bottom: the caption row (caption, added tools, Save all), then the
// filter row (field, count, list tools), then the list, which alone takes the spare height. The
// closing Clear leaves a new panel looking exactly like one with no bank.
SubSoundPanel::SubSoundPanel(QWidget* parent)
    : QWidget(parent)
{
    Caption = new QLabel(this);
    Caption->setTextFormat(Qt::PlainText);
    Caption->setToolTip(QStringLiteral("Sub-sounds"));
    // The caption is elided to the room left; it never widens the row.
    Caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SaveAllBtn = new QPushButton(QStringLiteral("Save all sub-sounds…"), this);
    SaveAllBtn->setToolTip(QStringLiteral("Save every sub-sound of this bank"));
    SaveAllBtn->setFixedHeight(22);

    Filter = new QLineEdit(this);
    Filter->setPlaceholderText(QStringLiteral("Filter by name"));
    Filter->setClearButtonEnabled(true);
    Filter->setToolTip(
        QStringLiteral("Show only the sub-sounds whose name or event path holds this text"));
    CountLbl = new QLabel(this);
    CountLbl->setTextFormat(Qt::PlainText);
    CountLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    List = new QTreeWidget(this);
    // Six built-in columns; AddColumn appends any others after them.
    List->setColumnCount(6);
    List->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Length"), QStringLiteral("Codec"),
            QStringLiteral("Channels"), QStringLiteral("Rate"), QStringLiteral("Loop")});
    List->header()->setSectionsClickable(true);
    List->header()->setSortIndicatorShown(false);
    // Header clicks go to SortBy, which keeps its own column and order state.
    connect(List->header(), &QHeaderView::sectionClicked, this, &SubSoundPanel::SortBy);
    connect(Filter, &QLineEdit::textChanged, this, &SubSoundPanel::ApplyFilter);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setColumnWidth(SubNameColumn, 200);
    List->setColumnWidth(SubLengthColumn, 66);
    List->setColumnWidth(SubCodecColumn, 60);
    List->setColumnWidth(SubChannelsColumn, 60);
    List->setColumnWidth(SubRateColumn, 56);
    // The last column takes the width left over; that is Loop until AddColumn adds more.
    List->header()->setStretchLastSection(true);
    List->setToolTip(
        QStringLiteral("Play and Save take the sub-sound chosen here, else the bank's first one"));

    // Kept as members so AddTool and AddListTool can fill these rows later and FocusOrder can read
    // them back.
    tools_ = new QHBoxLayout;
    tools_->setContentsMargins(0, 0, 0, 0);
    tools_->setSpacing(6);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->addWidget(Caption, 1);
    captionRow->addLayout(tools_);
    captionRow->addWidget(SaveAllBtn);
    auto* captionBox = new QWidget(this);
    captionBox->setLayout(captionRow);
    captionBox->setFixedHeight(CaptionRowHeight);

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 2);
    filterRow->addWidget(Filter, 1);
    filterRow->addWidget(CountLbl);
    listTools_ = new QHBoxLayout;
    listTools_->setContentsMargins(0, 0, 0, 0);
    listTools_->setSpacing(6);
    filterRow->addLayout(listTools_);
    auto* filterBox = new QWidget(this);
    filterBox->setLayout(filterRow);
    filterBox->setFixedHeight(FilterRowHeight);

    // column_ is kept so AddAboveList can insert strips above the list.
    auto* column = column_ = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(captionBox);
    column->addWidget(filterBox);
    column->addWidget(List, 1);
    Clear(QStringLiteral("Sub-sounds"));
}

void SubSoundPanel::AddAboveList(QWidget* strip)
{
    strip->setParent(this);
    // Each strip is inserted at the list's current position, so it lands directly above the list
    // and several strips stack in the order they were added.
    column_->insertWidget(column_->indexOf(List), strip);
}

void SubSoundPanel::AddTool(QWidget* control)
{
    control->setParent(this);
    tools_->addWidget(control);
}

std::vector<QWidget*> SubSoundPanel::FocusOrder() const
{
    std::vector<QWidget*> order;
    // Only widget items are taken; spacers and nested layouts are skipped.
    const auto controlsOf = [&](const QHBoxLayout* row) {
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* control = row->itemAt(i)->widget())
                order.push_back(control);
    };
    controlsOf(tools_);
    order.insert(order.end(), {SaveAllBtn, Filter});
    controlsOf(listTools_);
    order.push_back(List);
    return order;
}

void SubSoundPanel::AddListTool(QWidget* control)
{
    control->setParent(this);
    listTools_->addWidget(control);
}

int SubSoundPanel::AddColumn(const QString& title, int width, bool searched)
{
    // The new column's number is the current column count: with the six built-in columns, the
    // first added column is 6.
    const int column = List->columnCount();
    if (searched)
        searched_.push_back(column);
    List->setColumnCount(column + 1);
    List->headerItem()->setText(column, title);
    List->setColumnWidth(column, width);
    return column;
}

void SubSoundPanel::Clear(const QString& caption)
{
    // All bank state is reset before Shown is emitted, so its handlers see an empty Bank() and a
    // Count() of zero.
    bank_.clear();
    listing_ = {};
    items_.clear();
    List->clear();
    SaveAllBtn->setEnabled(false);
    SetCaption(caption);
    ApplyFilter();
    emit Shown();
}

void SubSoundPanel::SortBy(int column)
{
    // Each header press cycles: a new column starts ascending, a second press sorts descending,
    // and a third returns to the bank's order (-1). Pressing Length, Length, Rate gives Length
    // ascending, Length descending, then Rate ascending.
    if (column != sortColumn_) {
        sortColumn_ = column;
        sortOrder_ = Qt::AscendingOrder;
    } else if (sortOrder_ == Qt::AscendingOrder) {
        sortOrder_ = Qt::DescendingOrder;
    } else {
        sortColumn_ = -1;
    }
    QTreeWidgetItem* current = List->currentItem();
    if (sortColumn_ >= 0) {
        List->sortItems(sortColumn_, sortOrder_);
        List->header()->setSortIndicator(sortColumn_, sortOrder_);
        List->header()->setSortIndicatorShown(true);
    } else {
        // The bank's order: the rows put back by their index, their highlight kept.
        std::vector<char> selected(items_.size());
        // The highlight is saved by sub-sound index before the rows are taken out, and restored
        // after they are re-added.
        for (std::size_t i = 0; i < items_.size(); ++i)
            selected[i] = items_[i]->isSelected() ? 1 : 0;
        // Rows are taken from the end, so each take leaves the indexes of the remaining rows
        // unchanged. The taken items are not deleted; they are re-added from items_, which is in
        // bank order.
        while (List->topLevelItemCount() > 0)
            List->takeTopLevelItem(List->topLevelItemCount() - 1);
        QList<QTreeWidgetItem*> rows(items_.begin(), items_.end());
        List->addTopLevelItems(rows);
        for (std::size_t i = 0; i < items_.size(); ++i)
            items_[i]->setSelected(selected[i] != 0);
        List->header()->setSortIndicatorShown(false);
    }
    if (current)
        List->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    // Re-added rows get their hidden state set again from the filter.
    ApplyFilter();
}

void SubSoundPanel::ApplyFilter()
{
    // Blanks at either end are ignored, so a field holding only blanks shows every row.
    const QString text = Filter->text().trimmed();
    int shown = 0;
    const auto holds = [&](const QTreeWidgetItem* item) {
        // The name is matched by its text alone; searched columns are matched by their text or
        // their tooltip.
        if (item->text(SubNameColumn).contains(text, Qt::CaseInsensitive))
            return true;
        for (const int column : searched_) {
            if (item->text(column).contains(text, Qt::CaseInsensitive)
                || item->toolTip(column).contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    for (QTreeWidgetItem* item : items_) {
        const bool show = text.isEmpty() || holds(item);
        item->setHidden(!show);
        shown += show ? 1 : 0;
    }
    const int total = static_cast<int>(items_.size());
    // Empty when there are no rows; otherwise shown of total, e.g. "3 of 10".
    CountLbl->setText(total == 0 ? QString() : QStringLiteral("%1 of %2").arg(shown).arg(total));
}

void SubSoundPanel::ShowBank(
    const std::string& path, const QString& file, const BankListing& listing)
{
    items_.clear();
    List->clear();
    bank_ = path;
    listing_ = listing;
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < listing.subSounds.size(); ++i) {
        const EngineSubSoundInfo& info = listing.subSounds[i];
        const QString name = QString::fromStdString(corvane::NameAsUtf8(info.name));
        auto* item = new SubSoundItem(
            QStringList{name, FormatTime(info.lengthMs), QString::fromLatin1(info.codec)});
        // The bank index is stored on column 0 only; tie-breaks, Chosen and CurrentChosen all read
        // it there.
        item->setData(0, SubIndexRole, static_cast<int>(i));
        item->setToolTip(SubNameColumn, name);
        // Numeric sort values for length, channels and rate, read by SubSoundItem::operator<.
        item->setData(SubLengthColumn, SubSortRole, static_cast<qlonglong>(info.lengthMs));
        item->setTextAlignment(SubLengthColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(SubChannelsColumn, QString::number(info.channels));
        item->setData(SubChannelsColumn, SubSortRole, static_cast<qlonglong>(info.channels));
        item->setTextAlignment(SubChannelsColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(SubRateColumn, RateText(info.rate));
        item->setData(SubRateColumn, SubSortRole, static_cast<qlonglong>(info.rate));
        item->setTextAlignment(SubRateColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(SubLoopColumn, LoopText(info));
        // Sounds without a stored loop sort as -1, ahead of every looped sound when ascending.
        item->setData(SubLoopColumn, SubSortRole,
            info.hasLoop ? static_cast<qlonglong>(info.loopStart) : qlonglong{-1});
        items << item;
        items_.push_back(item);
    }
    List->addTopLevelItems(items);
    // A new bank keeps the sort column and order that were active.
    if (sortColumn_ >= 0)
        List->sortItems(sortColumn_, sortOrder_);
    ApplyFilter();
    SaveAllBtn->setEnabled(!items.isEmpty());
    // Caption priority: a non-empty listing.problem wins. Otherwise an engine error is shown only
    // when no sub-sound was read, and otherwise the count. A failed result with 3 sub-sounds read
    // still shows "(3)".
    if (!listing.problem.empty())
        SetCaption(QStringLiteral("Sub-sounds of %1: %2")
                       .arg(file, QString::fromStdString(listing.problem)));
    else if (listing.result != ENGINE_OK && items.isEmpty())
        SetCaption(QStringLiteral("Sub-sounds of %1: %2")
                       .arg(file, QString::fromLatin1(EngineResultText(listing.result))));
    else
        SetCaption(QStringLiteral("Sub-sounds of %1 (%2)").arg(file).arg(items.size()));
    // Emitted after bank_, listing_ and the rows are set, so handlers can use Bank(), Listing()
    // and ItemOf() to fill added columns.
    emit Shown();
    // The columns filled just now are filtered too.
    if (!searched_.empty())
        ApplyFilter();
}

void SubSoundPanel::SetCaption(const QString& text)
{
    // Shortened to the room there is; the whole text is the tooltip.
    Caption->setToolTip(text);
    // The text is elided to the label's current width; the tooltip keeps the full text so
    // resizeEvent can elide it again.
    Caption->setText(Caption->fontMetrics().elidedText(text, Qt::ElideMiddle, Caption->width()));
}

void SubSoundPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SetCaption(Caption->toolTip());
}

std::vector<int> SubSoundPanel::Chosen() const
{
    std::vector<int> chosen;
    // Rows are walked in display order, so the indexes follow the current sort, not the bank's
    // order.
    for (int row = 0; row < List->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = List->topLevelItem(row);
        if (item->isSelected() && !item->isHidden())
            chosen.push_back(item->data(0, SubIndexRole).toInt());
    }
    return chosen;
}

int SubSoundPanel::CurrentChosen() const
{
    const QTreeWidgetItem* current = List->currentItem();
    // A current row that is hidden or not highlighted counts as no choice.
    if (current && current->isSelected() && !current->isHidden())
        return current->data(0, SubIndexRole).toInt();
    return -1;
}

int SubSoundPanel::Count() const
{
    return List->topLevelItemCount();
}

QTreeWidgetItem* SubSoundPanel::ItemOf(int index) const
{
    // An out-of-range index, including a negative one, gives nullptr.
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index] : nullptr;
}
