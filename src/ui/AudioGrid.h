// The file table. Its current row moves like a string grid's: by presses on data cells
// (also on the current row), by keys, by the wheel while it has the focus, and when rows
// fall away below it. Each of these runs SelectCell; Shift-presses and drags only widen
// the highlighted range, and nothing the program writes runs it.
#pragma once

#include <vector>

#include <QTableWidget>

class AudioGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit AudioGrid(QWidget* parent = nullptr);

    /// Makes Qt row `qtRow` current and highlighted without running SelectCell.
    void SetCurrentRowQuietly(int qtRow);
    /// Highlights the current row alone, so that the highlight always shows what is current.
    void HighlightCurrentRow();
    /// Makes Qt row `qtRow` the current row for a context menu on it, as a press on it does
    /// (SelectCell runs), but keeps the highlighted rows when it is one of them.
    void ChooseForMenu(int qtRow);
    /// The width `column` needs to show its widest text whole, its header's included.
    int ContentWidth(int column) const;
    /// The width the columns share: the view's, less a vertical scroll bar when it has one.
    int RoomForColumns() const;
    /// Sets the width of `column` unless the user has dragged its border: then the width is
    /// the user's. Returns the column's width.
    int FitColumn(int column, int width);

signals:
    /// A cell (Qt row and column) is about to become current.
    void SelectCell(int column, int qtRow);
    /// Enter, Return or a double-click on a data cell.
    void Activated();
    /// The Delete key.
    void DeletePressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event) const override;

private:
    void OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    /// Runs `step` and puts the current index back where it was, without SelectCell.
    template <typename Step> void KeepingCurrent(Step step);

    bool quiet_ = false;
    bool fitting_ = false;
    std::vector<int> sizedByUser_; // columns whose border the user dragged
    int wheelRemainder_ = 0;
};
