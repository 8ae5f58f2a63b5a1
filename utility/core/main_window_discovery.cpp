// Discovery of the attached panels, the device list and the active panel.
//
// Rows and panels are matched by the panel's key everywhere: a panel given up after failed
// requests leaves the collection but keeps its row until its path leaves the ENUM list, so
// row positions and collection positions can differ.
#include <QFont>
#include <QTreeWidgetItem>
#include <algorithm>
#include <exception>

#include "common/registry_names.h"
#include "utility/core/core_texts.h"
#include "utility/core/discovery.h"
#include "utility/core/display_table.h"
#include "utility/core/main_window.h"

namespace nvc::core {
namespace {

// Timer intervals of the discovery machine. SearchDefault returns 100 ms after any change and 300
// ms while idle and shown. It returns 3000 ms while the window is minimized or has not yet been
// shown. 800 ms is stored while an information answer is awaited, and 10 ms is the default pause
// between the other steps.
constexpr std::int32_t kSearchChangeMs = 100;
constexpr std::int32_t kSearchIdleMs = 300;
constexpr std::int32_t kSearchMinimizedMs = 3000;
constexpr std::int32_t kSearchWaitMs = 800;
constexpr std::int32_t kSearchNextMs = 10;
// Once a panel's RetryCount reaches 3, SEARCH_GET_INFO_FAIL stops counting further attempts for
// it, and SearchGetDeviceConfig drops it from the collection and records its path in givenUp_.
constexpr std::int16_t kMaxRetries = 3;
// A removal and an addition between two polls leave COUNT as it was: every this many idle
// ticks the list itself is compared (one read of at most 16 values, every 3 s while shown).
constexpr std::int32_t kListCheckTicks = 10;
// Column indexes of the device list. Column 0 holds the two-digit row number as text and the
// panel's key as its Qt::UserRole data; rows are matched to panels by that data.
constexpr int kColumnDevice = 1;
constexpr int kColumnModel = 2;
constexpr int kColumnVersion = 3;
constexpr int kColumnCheckSum = 4;
constexpr int kColumnStatus = 5;
constexpr int kColumnId = 6;
// An identifier may be entered with at most 4 characters, yet the list shows up to 6, so a longer
// ID held by a panel is shown cut to its first six characters rather than hidden.
constexpr qsizetype kIdColumnChars = 6;
constexpr qsizetype kMaxIdChars = 4;

// Linear search over the short path lists this file builds.
bool Contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Identifiers are counted in characters, not in bytes or UTF-16 units: they may be written in
// any script, and a cut must not split a character.
qsizetype CharCount(const QString& text) {
    return text.toUcs4().size();
}

// Cuts to whole characters. With count 6, an ID of eight characters keeps its first six and an ID
// of three keeps all three, since std::min caps the length at the code-point count.
QString FirstChars(const QString& text, qsizetype count) {
    const QList<uint> chars = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                             std::min(count, chars.size()));
}

}  // namespace

// --- Rows and panels ---

int MainWindow::RowOfKey(const std::string& key) const {
    // Returns -1 when no row carries the key. Callers hand that to topLevelItem, which gives null
    // for an out-of-range row, so a missing row becomes a null item.
    for (int row = 0; row < lvDeviceList_->topLevelItemCount(); ++row)
        if (lvDeviceList_->topLevelItem(row)->data(0, Qt::UserRole).toString() == Q(key))
            return row;
    return -1;
}

// Maps a row to its index in panels_.items through the row's key. -1 means there is no such row,
// or the row's panel was given up and has left the collection.
std::int16_t MainWindow::PanelOfRow(int row) const {
    const QTreeWidgetItem* item = lvDeviceList_->topLevelItem(row);
    if (!item) return -1;
    const std::string key = item->data(0, Qt::UserRole).toString().toStdString();
    for (std::size_t i = 0; i < panels_.items.size(); ++i)
        if (panels_.items[i].DeviceKey == key) return static_cast<std::int16_t>(i);
    return -1;
}

// Erasing shifts every later panel down by one, so the two stored indexes follow. With active
// index 2, erasing index 1 leaves it at 1; erasing the active panel itself sets it to -1; indexes
// below the erased one stay as they are.
void MainWindow::ErasePanel(std::size_t index) {
    panels_.items.erase(panels_.items.begin() + static_cast<std::ptrdiff_t>(index));
    const auto follow = [index](std::int16_t& i) {
        if (i < 0) return;
        if (static_cast<std::size_t>(i) == index)
            i = -1;
        else if (static_cast<std::size_t>(i) > index)
            --i;
    };
    follow(panels_.mActiveDevice);
    follow(panels_.mCurIoDevice);
}

// Rewrites the '#' column as 01, 02, … in present row order. Each row took its number from the row
// count when it was created, so this is needed after any row deletion.
void MainWindow::RenumberRows() {
    for (int row = 0; row < lvDeviceList_->topLevelItemCount(); ++row)
        lvDeviceList_->topLevelItem(row)->setText(0, Q(TwoDigits(row + 1)));
}

// The active row is found by key, not by index, because rows of given-up panels can sit between
// the others.
void MainWindow::MarkActiveRow() {
    const int active =
        panels_.IsActiveDeviceValid()
            ? RowOfKey(panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)].DeviceKey)
            : -1;
    for (int row = 0; row < lvDeviceList_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = lvDeviceList_->topLevelItem(row);
        // Each row starts from the list's own font, so a row that was active before loses its bold
        // and red as soon as another row becomes active.
        QFont font = lvDeviceList_->font();
        font.setBold(row == active);
        for (int column = 0; column < lvDeviceList_->columnCount(); ++column) {
            item->setFont(column, font);
            item->setForeground(column, row == active ? QColor(255, 0, 0) : QColor(0, 0, 0));
        }
    }
}

// Sends a select only when the driver's current panel differs from the active one. mCurIoDevice
// moves only when the send returns 0, so after a failure the next call tries again.
void MainWindow::ReselectActive() {
    if (!panels_.IsActiveDeviceValid() || panels_.mCurIoDevice == panels_.mActiveDevice) return;
    const std::int16_t active = panels_.mActiveDevice;
    if (link_.Set_DeviceSelectFrame(active) == 0) panels_.mCurIoDevice = active;
}

// With an empty collection both indexes are reset, so an index left from earlier panels cannot
// point at the new first panel. The new key must be unused by any panel and by any row, because
// rows of given-up panels keep their keys after their panel leaves.
void MainWindow::AddDeviceColl(const std::string& path) {
    if (panels_.items.empty()) {
        panels_.mActiveDevice = -1;
        panels_.mCurIoDevice = -1;
    }
    cDeviceInfo panel;
    panel.HwInputString = path;
    panel.DeviceKey =
        NewDeviceKey(timeText(), panels_.items.size(), [this](const std::string& key) {
            return std::any_of(panels_.items.begin(), panels_.items.end(),
                               [&](const cDeviceInfo& p) { return p.DeviceKey == key; }) ||
                   RowOfKey(key) >= 0;
        });
    panels_.items.push_back(std::move(panel));
}

// Out-of-range indexes are ignored. A new row is appended with the next number and Status "...";
// an existing row keeps its number and Status and only has its data columns rewritten from the
// panel after Reg_GetDeviceInfo.
void MainWindow::AddDeviceList(std::int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) return;
    const std::string key = panels_.items[static_cast<std::size_t>(index)].DeviceKey;
    // A panel has one row: a second answer refreshes it.
    QTreeWidgetItem* item = lvDeviceList_->topLevelItem(RowOfKey(key));
    if (!item) {
        item = new QTreeWidgetItem(lvDeviceList_);
        item->setData(0, Qt::UserRole, Q(key));
        item->setText(0, Q(TwoDigits(lvDeviceList_->topLevelItemCount())));
        item->setText(kColumnStatus, QStringLiteral("..."));
    }
    store_.Reg_GetDeviceInfo(index);
    const cDeviceInfo& panel = panels_.items[static_cast<std::size_t>(index)];
    item->setText(kColumnDevice, Q(panel.HwInputString));
    item->setText(kColumnModel, Q(panel.ModelName));
    item->setText(kColumnVersion, Q(TwoDigits(panel.Version)));
    item->setText(kColumnCheckSum, Q(CheckSumText(panel.CheckSum)));
    item->setText(kColumnId, FirstChars(Q(panel.ID), kIdColumnChars));
    MarkActiveRow();
}

// position is 1-based. A position past the end of the collection deletes only the row at that
// position. Otherwise the panel's own row is found by key, since its row position may differ from
// its collection position.
void MainWindow::RemoveDeviceList2(std::int32_t position) {
    if (position < 1) return;
    const auto index = static_cast<std::size_t>(position - 1);
    if (index >= panels_.items.size()) {
        delete lvDeviceList_->topLevelItem(position - 1);
        RenumberRows();
        return;
    }
    // Read before ErasePanel, which sets the active index to -1 when the active panel is erased.
    const bool wasActive = panels_.mActiveDevice == static_cast<std::int16_t>(index);
    delete lvDeviceList_->topLevelItem(RowOfKey(panels_.items[index].DeviceKey));
    ErasePanel(index);
    RenumberRows();
    if (panels_.items.empty()) {
        SelectDevice(-1);
        return;
    }
    if (!wasActive) {
        // The active panel stays active, edits and all; only the driver may need pointing at
        // it again.
        ReselectActive();
        return;
    }
    // The panel that moved into the freed index becomes active, or else the new last one. With
    // three panels and active index 2 removed, q is min(2, 1) = 1.
    const auto q = static_cast<std::int16_t>(std::min(index, panels_.items.size() - 1));
    // If the driver refuses the select, no panel stays active.
    if (!SelectDevice(q)) SelectDevice(-1);
}

// A negative index clears the active panel and returns true. Otherwise it returns false, changing
// nothing, when the index is out of range or the select frame does not return 0. On success both
// the active and the driver's current index point at the panel. The label then shows its 1-based
// number, and its offsets are shown in pixels of its display.
bool MainWindow::SelectDevice(std::int16_t index) {
    if (index < 0) {
        ActivatePanel(-1);
        MarkActiveRow();
        return true;
    }
    if (static_cast<std::size_t>(index) >= panels_.items.size()) return false;
    if (link_.Set_DeviceSelectFrame(index) != 0) return false;
    // Window messages ran while the request went out.
    if (static_cast<std::size_t>(index) >= panels_.items.size()) return false;
    panels_.mActiveDevice = index;
    panels_.mCurIoDevice = index;
    const cDeviceInfo& panel = panels_.items[static_cast<std::size_t>(index)];
    laActiveDevice_->setText(Q(ActiveDeviceText(index + 1, panel.HwInputString, panel.ModelName)));
    MarkActiveRow();
    const DisplayTable& displays = setup_.displays;
    laOffset_[0]->setText(
        QStringLiteral("X : %1").arg(UnitToPixelX(displays, panel.DispDevice, panel.uOffsetX)));
    laOffset_[1]->setText(
        QStringLiteral("Y : %1").arg(UnitToPixelY(displays, panel.DispDevice, panel.uOffsetY)));
    ActivatePanel(index);
    return true;
}

// --- The discovery machine ---

void MainWindow::SearchTick() {
    // A request is waiting for its answer, or a calibration runs: the timer keeps running.
    if (link_.ReadHandle() || link_.GetAppMode() == link::kAppModeCalibration) return;
    // The timer is stopped while a step runs. The step picks the next interval and whether the
    // timer restarts, and both are applied after the switch.
    tmSearch_.SetEnabled(false);
    tmSearch_.SetInterval(0);
    std::int32_t next = kSearchNextMs;
    bool enabled = true;
    try {
        switch (searchMode_) {
            case SEARCH_DEFAULT:
                next = SearchDefault();
                break;
            case SEARCH_GET_DEVICE_CONFIG:
                SearchGetDeviceConfig();
                break;
            // After a failed select the driver's current panel is unknown, so it is cleared and
            // the next config step sends a select again.
            case SERACH_SELECT_DEVICE_FAIL:
                searchMode_ = SEARCH_GET_DEVICE_CONFIG;
                panels_.mCurIoDevice = -1;
                break;
            case SEARCH_GET_INFO:
            case SEARCH_GET_INFO_FAIL: {
                const std::int16_t cur = panels_.mCurIoDevice;
                if (searchMode_ == SEARCH_GET_INFO_FAIL) {
                    // The limit is checked before counting. With RetryCount at 2 the count becomes
                    // 3 and one more request goes out; at 3 the machine returns to the config
                    // step, which gives the panel up.
                    if (cur < 0 || static_cast<std::size_t>(cur) >= panels_.items.size() ||
                        panels_.items[static_cast<std::size_t>(cur)].RetryCount >= kMaxRetries) {
                        searchMode_ = SEARCH_GET_DEVICE_CONFIG;
                        break;
                    }
                    ++panels_.items[static_cast<std::size_t>(cur)].RetryCount;
                }
                // The answer, its time-out or a failed send starts the timer again.
                searchMode_ = SEARCH_WAIT_OK;
                link_.Set_GetInformationFrame(0);
                // 800 ms is stored as the interval the timer runs with once something enables it
                // again.
                next = kSearchWaitMs;
                enabled = false;
                break;
            }
            // A Version other than 0 shows that the panel's information arrived. A Version of 0
            // sends the panel to another, counted attempt.
            case SEARCH_WAIT_OK: {
                const std::int16_t cur = panels_.mCurIoDevice;
                if (cur < 0 || static_cast<std::size_t>(cur) >= panels_.items.size())
                    searchMode_ = SEARCH_GET_DEVICE_CONFIG;
                else
                    searchMode_ = panels_.items[static_cast<std::size_t>(cur)].Version != 0
                                      ? SEARCH_GET_DEVICE_CONFIG
                                      : SEARCH_GET_INFO_FAIL;
                break;
            }
            default:
                searchMode_ = SEARCH_GET_DEVICE_CONFIG;
                break;
        }
    } catch (const std::exception&) {
        // Any exception from a step sends the machine back to the config step after 10 ms, with
        // the timer running.
        searchMode_ = SEARCH_GET_DEVICE_CONFIG;
        next = kSearchNextMs;
        enabled = true;
    }
    tmSearch_.SetInterval(next);
    tmSearch_.SetEnabled(enabled);
    OpenLogonGate();
}

std::int32_t MainWindow::SearchDefault() {
    const std::int16_t n = store_.Get_TouchDeviceCount();
    const std::int16_t e = lastEnumCount_;
    // With an unchanged count, only every tenth idle tick goes on to read the list; ticks one to
    // nine return at once.
    if (n == e && ++idleTicks_ < kListCheckTicks)
        return isMinimized() || !shownOnce_ ? kSearchMinimizedMs : kSearchIdleMs;
    idleTicks_ = 0;

    // listed keeps, from the first n entries of the ENUM list, those that are panel instance
    // paths, each path only once.
    std::vector<std::string> listed;
    if (n > 0) {
        const auto list = store_.Get_TouchDeviceEnum();
        // A failed read leaves lastEnumCount_ and the panels untouched and tries again after 100
        // ms.
        if (!list) return kSearchChangeMs;
        const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), list->size());
        for (std::size_t j = 0; j < count; ++j)
            if (IsPanelInstancePath((*list)[j]) && !Contains(listed, (*list)[j]))
                listed.push_back((*list)[j]);
    }

    bool changed = false;
    // p advances only past kept panels, because RemoveDeviceList2 erases panel p and the next
    // panel moves into that index.
    for (std::size_t p = 0; p < panels_.items.size();) {
        if (Contains(listed, panels_.items[p].HwInputString)) {
            ++p;
            continue;
        }
        RemoveDeviceList2(static_cast<std::int32_t>(p + 1));
        changed = true;
    }
    // Rows of panels given up go when their path does.
    for (int row = lvDeviceList_->topLevelItemCount() - 1; row >= 0; --row) {
        // Rows are walked from the last one, so deleting a row does not shift the rows still to be
        // visited.
        QTreeWidgetItem* item = lvDeviceList_->topLevelItem(row);
        if (PanelOfRow(row) >= 0 || Contains(listed, item->text(kColumnDevice).toStdString()))
            continue;
        delete item;
        changed = true;
    }
    if (changed) RenumberRows();
    // A given-up path is forgotten once it leaves the list, so a panel plugged in again is asked
    // afresh.
    std::erase_if(givenUp_, [&](const std::string& path) { return !Contains(listed, path); });

    bool added = false;
    for (const std::string& path : listed) {
        const bool known =
            Contains(givenUp_, path) ||
            std::any_of(panels_.items.begin(), panels_.items.end(),
                        [&](const cDeviceInfo& p) { return p.HwInputString == path; });
        if (known) continue;
        AddDeviceColl(path);
        // Listed at once with Status "...": its answer fills the row in.
        AddDeviceList(static_cast<std::int16_t>(panels_.items.size() - 1));
        // Every new panel sends the machine to the config step, which asks the panels with Version
        // 0 one at a time.
        searchMode_ = SEARCH_GET_DEVICE_CONFIG;
        added = true;
    }
    // After an addition the count is taken when the new panels have been asked.
    if (!added) lastEnumCount_ = n;
    // Any difference returns 100 ms, so a change is followed up quickly.
    return n != e || changed || added
               ? kSearchChangeMs
               : (isMinimized() || !shownOnce_ ? kSearchMinimizedMs : kSearchIdleMs);
}

// Handles at most one unasked panel per call and returns after it; the next tick goes on. Panels
// past their retry limit are dropped on the way. Only when every remaining panel has a Version
// does the machine return to SEARCH_DEFAULT and record the count it has now seen.
void MainWindow::SearchGetDeviceConfig() {
    for (std::size_t k = 0; k < panels_.items.size();) {
        cDeviceInfo& panel = panels_.items[k];
        if (panel.RetryCount >= kMaxRetries) {
            // Keeps SearchDefault from adding the same path again while it stays listed; the
            // panel's row also stays until then.
            givenUp_.push_back(panel.HwInputString);
            const bool wasActive = panels_.mActiveDevice == static_cast<std::int16_t>(k);
            ErasePanel(k);
            // Nothing may go on editing or calibrating a panel that is no longer there.
            if (wasActive) SelectDevice(-1);
            // k is not advanced, because the next panel has moved into index k.
            continue;
        }
        if (panel.Version != 0) {
            ++k;
            continue;
        }
        const auto index = static_cast<std::int16_t>(k);
        // If the driver already points at this panel, no select is needed.
        if (index == panels_.mCurIoDevice) {
            searchMode_ = SEARCH_GET_INFO;
        } else if (link_.Set_DeviceSelectFrame(index) != 0) {
            searchMode_ = SERACH_SELECT_DEVICE_FAIL;
            // Checked again for the same reason as in SelectDevice: the collection may change
            // while the request is out.
            if (k < panels_.items.size()) ++panels_.items[k].RetryCount;
        } else {
            searchMode_ = SEARCH_GET_INFO;
            panels_.mCurIoDevice = index;
            // A successful select clears the panel's retry count.
            if (k < panels_.items.size()) panels_.items[k].RetryCount = 0;
        }
        return;
    }
    lastEnumCount_ = store_.Get_TouchDeviceCount();
    searchMode_ = SEARCH_DEFAULT;
    if (!panels_.IsActiveDeviceValid()) {
        // With no active panel, the first row in list order whose panel is still collected and
        // whose Status reads "yes" is made active.
        for (int row = 0; row < lvDeviceList_->topLevelItemCount(); ++row) {
            const std::int16_t panel = PanelOfRow(row);
            if (panel < 0 || lvDeviceList_->topLevelItem(row)->text(kColumnStatus) != "yes")
                continue;
            if (!SelectDevice(panel)) SelectDevice(-1);
            break;
        }
        return;
    }
    // Wherever the active row stands, the driver acts on the active panel once asking is done.
    const QTreeWidgetItem* activeRow = lvDeviceList_->topLevelItem(
        RowOfKey(panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)].DeviceKey));
    if (activeRow && activeRow->text(kColumnStatus) == "yes") ReselectActive();
}

// --- Buttons ---

void MainWindow::ChangeClicked() {
    // Needs a current row and a confirmed question. Without a questionBox nothing happens.
    QTreeWidgetItem* item = lvDeviceList_->currentItem();
    if (lvDeviceList_->topLevelItemCount() == 0 || !item) return;
    if (!questionBox ||
        !questionBox(ChangeDeviceText(setup_.language), ChangeDeviceTitle(setup_.language)))
        return;
    const std::int16_t panel = PanelOfRow(lvDeviceList_->indexOfTopLevelItem(item));
    // A row whose panel was given up has nothing to make active.
    if (panel < 0 || !SelectDevice(panel)) ShowMessageBox(ChangeFailedText(setup_.language));
}

void MainWindow::SetIdClicked() {
    QTreeWidgetItem* item = lvDeviceList_->currentItem();
    if (!item || !inputBox) return;
    const std::string prompt = IdentifierPrompt(setup_.language) + "\n\n(Max: 4) ";
    std::string answer = item->text(kColumnId).toStdString();
    // Asks until the answer has at most 4 characters; cancelling or an empty answer leaves
    // everything as it was. The first proposal is the text in the row's ID column.
    for (;;) {
        const auto given = inputBox(prompt, "Nelvacorde", answer);
        if (!given || given->empty()) return;
        answer = *given;
        if (CharCount(Q(answer)) <= kMaxIdChars) break;
    }
    // The identifier belongs to the row's panel, whichever panel is active.
    const std::int16_t panel = PanelOfRow(lvDeviceList_->indexOfTopLevelItem(item));
    // The row, the panel and, for the active panel, the record are updated only when the store
    // returns 1.
    if (store_.Reg_SetDeviceID(panel, answer) != 1) return;
    item->setText(kColumnId, Q(answer));
    panels_.items[static_cast<std::size_t>(panel)].ID = answer;
    if (panel == panels_.mActiveDevice) store_.Record.ID = answer;
}

}  // namespace nvc::core
