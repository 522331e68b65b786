// The sub-sound list below the table and what belongs to it: its caption, the row of its
// buttons, the filter field with its count, and the list itself, sorted by any column. The window
// places the panel as a whole; controls that act on the listed bank's sub-sounds go into the button
// row (AddTool), and columns of their own at the end of the list (AddColumn, filled when Shown is
// signalled).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "engine/Listing.h"

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

/// Item data roles of the list's rows.
enum SubSoundRole {
    /// The sub-sound's index in its bank (rows may be sorted and filtered).
    SubIndexRole = Qt::UserRole,
    /// What a column sorts by when its text does not (numbers); set per column.
    SubSortRole = Qt::UserRole + 1,
};

class SubSoundPanel : public QWidget {
    Q_OBJECT

public:
    explicit SubSoundPanel(QWidget* parent = nullptr);

    QLabel* Caption;
    QPushButton* SaveAllBtn; ///< "Save all sub-sounds…"
    /// Shows only the sub-sounds whose name (or searched column) holds its text, in any case.
    QLineEdit* Filter;
    /// "12 of 167": the sub-sounds shown of those listed.
    QLabel* CountLbl;
    QTreeWidget* List;

    /// The controls Tab reaches, in reading order: the button row left to right, the filter
    /// and the controls after it, the list.
    std::vector<QWidget*> FocusOrder() const;

    /// Puts `control` into the button row, left of "Save all sub-sounds…"; the row keeps the
    /// order of the calls. The panel takes ownership.
    void AddTool(QWidget* control);
    /// Puts `control` at the end of the filter's row, after the count: for controls that act
    /// on the sub-sounds chosen in the list. The panel takes ownership.
    void AddListTool(QWidget* control);
    /// Puts `strip` between the filter's row and the list, across the panel's width. The
    /// panel takes ownership.
    void AddAboveList(QWidget* strip);
    /// Adds a column after the others and returns its number. Rows get its text from whoever
    /// added it, on Shown. A `searched` column is matched by the filter like the name: its
    /// text, and its tooltip where that says more.
    int AddColumn(const QString& title, int width, bool searched = false);

    /// Lists the sub-sounds of `listing` for the bank at `path` (bytes), captioned with `file`.
    void ShowBank(const std::string& path, const QString& file, const BankListing& listing);
    /// Empties the list; the caption becomes `caption`.
    void Clear(const QString& caption);
    /// The bank the list shows (bytes), empty when none.
    const std::string& Bank() const { return bank_; }
    /// What was read of that bank.
    const BankListing& Listing() const { return listing_; }

    /// The chosen (highlighted and shown) sub-sounds' indexes, in the list's order.
    std::vector<int> Chosen() const;
    /// The current row's sub-sound when that row is chosen, else -1.
    int CurrentChosen() const;
    /// How many sub-sounds the list holds (shown or not).
    int Count() const;
    /// The row of sub-sound `index`, nullptr when there is none.
    QTreeWidgetItem* ItemOf(int index) const;

    void SetCaption(const QString& text);
    /// Sorts by `column` (a press on its header: ascending, descending, then the bank's
    /// order again).
    void SortBy(int column);
    /// Hides the rows whose name (or searched column) does not hold the filter's text.
    void ApplyFilter();

signals:
    /// The list has been filled for Bank(), or emptied (Bank() is empty then); columns and
    /// tools added with AddColumn and AddTool fill their cells and follow it now.
    void Shown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QHBoxLayout* tools_;
    QVBoxLayout* column_;
    QHBoxLayout* listTools_;
    std::string bank_;
    std::vector<QTreeWidgetItem*> items_; // by sub-sound index
    std::vector<int> searched_; // columns the filter matches besides the name
    int sortColumn_ = -1; // -1: the bank's order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    BankListing listing_;
};
