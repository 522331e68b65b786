/*
 * The file table's input handling: presses, drags, keys, the wheel and moves of the current index
 * by the base class all end in SelectCell or in nothing, depending on quiet_. Every call the
 * program makes that moves the current index sets quiet_ around it, so OnCurrentChanged stays
 * silent, and the methods that should signal emit SelectCell themselves afterwards. Column widths
 * go through three steps: ContentWidth measures, RoomForColumns gives the width to share, and
 * FitColumn applies a width. fitting_ marks widths the program sets, so that the header's resize
 * handler records only the user's drags in sizedByUser_.
 */
#include "ui/AudioGrid.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QStyle>
#include <QWheelEvent>

AudioGrid::AudioGrid(QWidget* parent)
    : QTableWidget(parent)
{
    // Whole rows are highlighted, Shift and Ctrl may widen the highlight to several rows, and no
    // cell is ever edited.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves the focus out of the table instead of from cell to cell.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    // Banks of one game share long beginnings (Desktop/VO.bank, Mobile/VO.bank): a name too
    // long for its column keeps its start and its end.
    setTextElideMode(Qt::ElideMiddle);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(
        selectionModel(), &QItemSelectionModel::currentChanged, this, &AudioGrid::OnCurrentChanged);
    // A column is recorded once, and only while no FitColumn is running and the left button is
    // down; FitColumn leaves recorded columns alone from then on.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        // A drag on the header's border, not a width the program set.
        if (!fitting_ && (QGuiApplication::mouseButtons() & Qt::LeftButton)
            && std::find(sizedByUser_.begin(), sizedByUser_.end(), column) == sizedByUser_.end())
            sizedByUser_.push_back(column);
    });
}

// Starts from the header's own size hint and widens to each non-empty cell's delegate hint: a
// header of 80 with cells of 60 and 140 gives 140. Empty cells are not measured.
int AudioGrid::ContentWidth(int column) const
{
    QStyleOptionViewItem option;
    // The option carries the view's font and settings, so the delegate measures text as it will
    // paint it.
    initViewItemOption(&option);
    int widest = horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex index = model()->index(row, column);
        if (!index.data().toString().isEmpty())
            widest = std::max(widest, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return widest;
}

int AudioGrid::RoomForColumns() const
{
    // The view's own size, known before it is first shown, less a vertical scroll bar.
    const QSize view = maximumViewportSize();
    // A scroll bar is counted when the rows' total height exceeds the viewport's height; its width
    // then comes from the style.
    const int scrollBar = verticalHeader()->length() > view.height()
        ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)
        : 0;
    return view.width() - scrollBar;
}

int AudioGrid::FitColumn(int column, int width)
{
    // fitting_ is set around setColumnWidth so that the sectionResized handler ignores this width
    // even when a mouse button happens to be down.
    if (std::find(sizedByUser_.begin(), sizedByUser_.end(), column) == sizedByUser_.end()) {
        fitting_ = true;
        setColumnWidth(column, width);
        fitting_ = false;
    }
    // The width actually in force, so a caller summing widths also gets the user's widths right.
    return columnWidth(column);
}

void AudioGrid::SetCurrentRowQuietly(int qtRow)
{
    quiet_ = true;
    // Keeps the current column, or takes column 0 when there is no current cell (-1).
    setCurrentCell(qtRow, qMax(currentColumn(), 0));
    quiet_ = false;
}

void AudioGrid::ChooseForMenu(int qtRow)
{
    const int column = qMax(currentColumn(), 0);
    quiet_ = true;
    // When the row is among the highlighted ones, only the current index moves (NoUpdate), so the
    // menu's actions reach every highlighted row; otherwise that row alone is highlighted.
    if (selectionModel()->isRowSelected(qtRow, {}))
        selectionModel()->setCurrentIndex(
            model()->index(qtRow, column), QItemSelectionModel::NoUpdate);
    else
        selectionModel()->setCurrentIndex(model()->index(qtRow, column),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    quiet_ = false;
    // Emitted after quiet_ is cleared, and even when the row was current already.
    emit SelectCell(column, qtRow);
}

void AudioGrid::HighlightCurrentRow()
{
    const QModelIndex current = currentIndex();
    // With no current index nothing happens, and the existing highlight stays.
    if (current.isValid())
        selectionModel()->select(
            current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Reached for moves made by the base class (keys, wheel, rows removed) and for the program's own
// moves, which quiet_ silences.
void AudioGrid::OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Moves within the current row (left, right) are no row change.
    if (quiet_ || !current.isValid() || current.row() == previous.row())
        return;
    emit SelectCell(current.column(), current.row());
}

template <typename Step> void AudioGrid::KeepingCurrent(Step step)
{
    // A persistent index follows its row when rows move during step; if its row is removed it
    // turns invalid and nothing is restored.
    const QPersistentModelIndex before = currentIndex();
    // quiet_ is restored, not cleared, so KeepingCurrent can run inside another quiet section.
    const bool wasQuiet = quiet_;
    quiet_ = true;
    step();
    if (before.isValid() && currentIndex() != before)
        selectionModel()->setCurrentIndex(before, QItemSelectionModel::NoUpdate);
    quiet_ = wasQuiet;
}

void AudioGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Presses of other buttons, or off the cells, are swallowed, so they neither move the current
    // row nor change the highlight.
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        event->accept();
        return;
    }
    // The base class widens the highlight from its anchor; the current row is then put back where
    // it was.
    if (event->modifiers() & Qt::ShiftModifier) {
        KeepingCurrent([&] { QTableWidget::mousePressEvent(event); });
        return;
    }
    // A press selects its row even when that row is current already.
    quiet_ = true;
    QTableWidget::mousePressEvent(event);
    quiet_ = false;
    emit SelectCell(index.column(), index.row());
}

void AudioGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click is handled as a press first; Activated follows only for an unshifted left
    // double-click on a cell.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()
        && !(event->modifiers() & Qt::ShiftModifier))
        emit Activated();
}

void AudioGrid::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter and Delete are consumed and turned into signals; any other key goes to the
    // base class, whose moves of the current index reach OnCurrentChanged.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit Activated();
        return;
    case Qt::Key_Delete:
        event->accept();
        emit DeletePressed();
        return;
    default:
        QTableWidget::keyPressEvent(event);
    }
}

QItemSelectionModel::SelectionFlags AudioGrid::selectionCommand(
    const QModelIndex& index, const QEvent* event) const
{
    // Ctrl with a key that moves the current row (Ctrl+End, Ctrl+Home) would move it without
    // the highlight; the highlight goes with it, as with the key alone.
    if (event && event->type() == QEvent::KeyPress
        && (static_cast<const QKeyEvent*>(event)->modifiers() & Qt::ControlModifier)
        && !(static_cast<const QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    // Mouse events, plain keys and Shift keys keep the base class's flags.
    return QTableWidget::selectionCommand(index, event);
}

void AudioGrid::mouseMoveEvent(QMouseEvent* event)
{
    // A drag with the left button widens the highlight but keeps the current row; plain hovering
    // goes straight to the base class.
    if (event->buttons() & Qt::LeftButton)
        KeepingCurrent([&] { QTableWidget::mouseMoveEvent(event); });
    else
        QTableWidget::mouseMoveEvent(event);
}

void AudioGrid::wheelEvent(QWheelEvent* event)
{
    // Without the focus the wheel scrolls the view.
    if (!hasFocus()) {
        QTableWidget::wheelEvent(event);
        return;
    }
    // With the focus the wheel moves the current row, one row per notch.
    event->accept();
    // Deltas add up until a notch of 120 is reached: three deltas of 40 give one step on the
    // third, and 240 gives two steps. From 0, a delta of +150 gives one step up (-1) and leaves
    // 30.
    wheelRemainder_ += event->angleDelta().y();
    while (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
        const int step = wheelRemainder_ > 0 ? -1 : 1;
        wheelRemainder_ += step * 120;
        const int row = currentRow() + step;
        // At the first or last row the notch is used up without moving; a move runs through
        // OnCurrentChanged, so SelectCell runs.
        if (row >= 0 && row < rowCount())
            setCurrentCell(row, qMax(currentColumn(), 0));
    }
}
