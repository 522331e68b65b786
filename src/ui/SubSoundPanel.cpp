#include "ui/SubSoundPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "export/NameText.h"
#include "playback/Playback.h"
#include "ui/FormSeam.h"

namespace {

constexpr int CaptionRowHeight = 27;

/// A row that sorts by SubSortRole where a column has one, else by its text.
class SubSoundItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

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

    List = new QTreeWidget(this);
    List->setColumnCount(3);
    List->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Length"), QStringLiteral("Codec")});
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setColumnWidth(SubNameColumn, 200);
    List->setColumnWidth(SubLengthColumn, 66);
    List->header()->setStretchLastSection(true);
    List->setToolTip(
        QStringLiteral("Play and Save take the sub-sound chosen here, else the bank's first one"));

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

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(captionBox);
    column->addWidget(List, 1);
    Clear(QStringLiteral("Sub-sounds"));
}

void SubSoundPanel::AddTool(QWidget* control)
{
    control->setParent(this);
    tools_->addWidget(control);
}

int SubSoundPanel::AddColumn(const QString& title, int width)
{
    const int column = List->columnCount();
    List->setColumnCount(column + 1);
    List->headerItem()->setText(column, title);
    List->setColumnWidth(column, width);
    return column;
}

void SubSoundPanel::Clear(const QString& caption)
{
    bank_.clear();
    listing_ = {};
    items_.clear();
    List->clear();
    SaveAllBtn->setEnabled(false);
    SetCaption(caption);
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
        item->setData(0, SubIndexRole, static_cast<int>(i));
        item->setToolTip(SubNameColumn, name);
        item->setData(SubLengthColumn, SubSortRole, static_cast<qlonglong>(info.lengthMs));
        item->setTextAlignment(SubLengthColumn, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
        items_.push_back(item);
    }
    List->addTopLevelItems(items);
    SaveAllBtn->setEnabled(!items.isEmpty());
    if (!listing.problem.empty())
        SetCaption(QStringLiteral("Sub-sounds of %1: %2")
                       .arg(file, QString::fromStdString(listing.problem)));
    else if (listing.result != ENGINE_OK && items.isEmpty())
        SetCaption(QStringLiteral("Sub-sounds of %1: %2")
                       .arg(file, QString::fromLatin1(EngineResultText(listing.result))));
    else
        SetCaption(QStringLiteral("Sub-sounds of %1 (%2)").arg(file).arg(items.size()));
    emit Shown();
}

void SubSoundPanel::SetCaption(const QString& text)
{
    // Shortened to the room there is; the whole text is the tooltip.
    Caption->setToolTip(text);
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
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index] : nullptr;
}
