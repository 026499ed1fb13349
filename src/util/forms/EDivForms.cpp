/*
 * Works on forms and their controls through QWidget dynamic properties, object names and key
 * events sent straight to widgets. Alert fills a WAlert1 made on demand from lines, then sizes it
 * from twips converted to pixels, runs it modally and discards it; alertDialog sees it only in
 * between. EnableFrame and GetControlDisponivel walk a form's children and skip any control whose
 * Tag is "0", while the Set* helpers pick custom fields by name prefix through fieldsOf. The key
 * helpers send a press and a release to the focused widget. The text-box helpers read lines
 * through TextBox, which gives line edits and plain and rich text edits one QTextDocument view.
 */
#include "EDivForms.h"
#include "WAlert1.h"
#include "platform/core/Settings.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "util/DesignBuild.h"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <map>

namespace {

// Twips are 1/1440 inch; twipsToPixels converts them with the widget's vertical logical DPI.
constexpr int kTwipsPerInch = 1440;
constexpr int kAlertTwipsPerLine = 300;
constexpr int kAlertExtraTwips = 700;
// A long list scrolls: the dialog never grows past this share of the screen.
constexpr double kAlertScreenShare = 0.8;

// Class names of the widgets that hold other controls, as frames, tabs and picture boxes did.
const QSet<QString>& containerClasses() {
    // Matched by exact class name, so a subclass of QFrame such as QLabel does not count as a
    // container, while a plain QWidget does.
    static const QSet<QString> names{"QGroupBox", "QFrame", "QWidget", "QTabWidget", "QStackedWidget", "QScrollArea"};
    return names;
}

bool isContainer(const QWidget* w) {
    return containerClasses().contains(QString::fromLatin1(w->metaObject()->className()));
}

// A Tag property of exactly "0" keeps a control as it is in EnableFrame and GetControlDisponivel.
bool keptAsItIs(const QWidget* w) { return w->property("Tag").toString() == QLatin1String("0"); }

// Virtual-key codes to Qt's keys.
const std::map<int, int>& virtualKeys() {
    // Built once, on first use, by the lambda: digits and letters use their character codes, and
    // 112 to 123 become F1 to F12.
    static const std::map<int, int> keys = [] {
        std::map<int, int> k{
            {8, Qt::Key_Backspace}, {9, Qt::Key_Tab},       {13, Qt::Key_Return}, {16, Qt::Key_Shift},
            {17, Qt::Key_Control},  {18, Qt::Key_Alt},      {27, Qt::Key_Escape}, {32, Qt::Key_Space},
            {33, Qt::Key_PageUp},   {34, Qt::Key_PageDown}, {35, Qt::Key_End},    {36, Qt::Key_Home},
            {37, Qt::Key_Left},     {38, Qt::Key_Up},       {39, Qt::Key_Right},  {40, Qt::Key_Down},
            {45, Qt::Key_Insert},   {46, Qt::Key_Delete},
        };
        for (int c = '0'; c <= '9'; ++c)
            k[c] = Qt::Key_0 + (c - '0');
        for (int c = 'A'; c <= 'Z'; ++c)
            k[c] = Qt::Key_A + (c - 'A');
        for (int f = 0; f < 12; ++f)
            k[112 + f] = Qt::Key_F1 + f;
        return k;
    }();
    return keys;
}

void pressAndRelease(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    if (!target)
        return;
    // Both events are sent synchronously to target, press first; nothing goes out when target is
    // null, as when no widget has focus.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

QWidget* focused() { return QApplication::focusWidget(); }

// At 96 DPI, 300 twips become 20 pixels and 1440 twips become 96.
int twipsToPixels(const QWidget* w, int twips) { return qRound(double(twips) * w->logicalDpiY() / kTwipsPerInch); }

// The document and cursor of a text box; a line edit reads as a document of one line.
struct TextBox {
    // Points at the widget's own document for the two text edits, or at owned for a line edit;
    // when none of the three types matches, it stays null and valid() is false.
    QTextDocument* doc = nullptr;
    QTextCursor cursor;
    std::unique_ptr<QTextDocument> owned;
    QLineEdit* line = nullptr;
    QPlainTextEdit* plain = nullptr;
    QTextEdit* rich = nullptr;

    explicit TextBox(QWidget* w) {
        if ((plain = qobject_cast<QPlainTextEdit*>(w))) {
            doc = plain->document();
            cursor = plain->textCursor();
        } else if ((rich = qobject_cast<QTextEdit*>(w))) {
            doc = rich->document();
            cursor = rich->textCursor();
        } else if ((line = qobject_cast<QLineEdit*>(w))) {
            // The line edit's text is copied into a private document, so moving this cursor does
            // not move the line edit's caret; select writes back through setSelection instead.
            owned = std::make_unique<QTextDocument>(line->text());
            doc = owned.get();
            cursor = QTextCursor(doc);
            const int start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            // With a selection, the cursor is anchored at its start and moved to its end, so
            // position() reads the selection's end.
            cursor.setPosition(start);
            if (line->hasSelectedText())
                cursor.setPosition(start + static_cast<int>(line->selectedText().size()), QTextCursor::KeepAnchor);
        }
    }
    bool valid() const { return doc != nullptr; }
    QTextBlock lineBlock(int lineNumber) const { return doc->findBlockByNumber(lineNumber - 1); }
    void select(int from, int to) {
        if (line) {
            line->setSelection(from, to - from);
            return;
        }
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        if (plain)
            plain->setTextCursor(cursor);
        else
            rich->setTextCursor(cursor);
    }
};

} // namespace

// Defined here, where WAlert1 is complete, because the header only declares it and unique_ptr
// needs the full type to delete it.
EDivForms::EDivForms() = default;
EDivForms::~EDivForms() = default;

bool EDivForms::ISDesign() { return ::ISDesign(); }

qint16 EDivForms::Alert(const QString& caption, const std::vector<QString>& lines) {
    // Cleared before the dialog runs, so the result is whatever the dialog leaves there during
    // exec, or 0 if it sets nothing.
    AlertChoice() = 0;
    if (!alert_)
        alert_ = std::make_unique<WAlert1>();
    WAlert1& dlg = *alert_;
    dlg.setWindowTitle(caption);
    ui::QtListView& list = dlg.List1();
    list.clearItems();
    // lines[0] is not shown; an empty or one-element vector leaves the list empty.
    for (std::size_t i = 1; i < lines.size(); ++i)
        list.setText(list.addItem(), 0, lines[i]);
    list.flush();

    // 300 twips a line, the buttons below, 700 twips more; a list too long for the screen scrolls.
    const QRect screen =
        (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768));
    const int margin = twipsToPixels(&dlg, 120);
    const int buttonHeight = dlg.GravarG()->sizeHint().height();
    const int extra = twipsToPixels(&dlg, kAlertExtraTwips);
    // At least one line of height, even for an empty list.
    const int wanted = twipsToPixels(&dlg, kAlertTwipsPerLine * std::max<int>(1, list.itemCount()));
    const int room = static_cast<int>(screen.height() * kAlertScreenShare) - buttonHeight - extra;
    // Example at 96 DPI on a 768-pixel screen with a 23-pixel button: 50 lines want 1000 pixels,
    // room is 614 - 23 - 47 = 544, so the list gets 544 and scrolls; the list never gets less than
    // one line, 20 pixels.
    const int listHeight = std::max(twipsToPixels(&dlg, kAlertTwipsPerLine), std::min(wanted, room));
    // At least 4800 twips, which is 320 pixels at 96 DPI, or three button widths when that is
    // wider.
    const int width = std::max(twipsToPixels(&dlg, 4800), dlg.GravarG()->sizeHint().width() * 3);
    QTreeWidget* tree = list.widget();
    tree->setGeometry(margin, margin, width - 2 * margin, listHeight);
    const int buttonsTop = margin + listHeight + margin;
    // Two buttons of equal width, with one margin to the left, one between and one to the right.
    const int buttonWidth = (width - 3 * margin) / 2;
    dlg.GravarG()->setGeometry(margin, buttonsTop, buttonWidth, buttonHeight);
    dlg.CancelarG()->setGeometry(2 * margin + buttonWidth, buttonsTop, buttonWidth, buttonHeight);
    dlg.setFixedSize(width, buttonsTop + buttonHeight + extra);
    CenterForm(&dlg);

    dlg.exec();
    const qint16 choice = AlertChoice();
    // Dropped after exec, so alertDialog returns nullptr again and the next Alert builds a fresh
    // dialog.
    alert_.reset(); // unloaded: the next alert makes a new one
    ui::DoEvents();
    return choice;
}

void EDivForms::FormAlwaysOnTop(QWidget* mForm) {
    if (!mForm)
        return;
    const QString section = mForm->objectName();
    // Saved places are in twips; with nothing saved, the form goes to 0, 0.
    const int x = settings::value(section + "/X", "0").toInt();
    const int y = settings::value(section + "/Y", "0").toInt();
    const bool visible = mForm->isVisible();
    mForm->setWindowFlag(Qt::WindowStaysOnTopHint, true); // honoured where the window system allows it
    mForm->move(qRound(double(x) * mForm->logicalDpiX() / kTwipsPerInch),
                qRound(double(y) * mForm->logicalDpiY() / kTwipsPerInch));
    if (visible)
        mForm->show(); // changing the flags hides a shown window
}

QVariant EDivForms::CenterForm(QWidget* form, QWidget* parentForm) {
    if (!form)
        return {};
    // The parent's screen when it has one, else the primary; with no screen at all the form is
    // left where it is.
    QScreen* screen = parentForm && parentForm->screen() ? parentForm->screen() : QApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    const QSize size = form->frameGeometry().size();
    // Centred, and never off the screen's top-left corner when the form is larger than it.
    form->move(std::max(area.left(), area.left() + (area.width() - size.width()) / 2),
               std::max(area.top(), area.top() + (area.height() - size.height()) / 2));
    return {};
}

void EDivForms::EnableFrame(QWidget* frmForm, QWidget* fraFrame, bool blnValue, bool blnRecurseContainers,
                            const QVariant&) {
    if (!frmForm || !fraFrame)
        return;
    static const QSet<QString> untouched{"CMDFECHAR", "CMDCANCELAR"};
    // findChildren walks all descendants, but only direct children of fraFrame are handled; deeper
    // ones are reached through the recursion.
    for (QWidget* w : frmForm->findChildren<QWidget*>()) {
        // A Tag of "0" is checked before the container test, so such a container is skipped
        // together with everything inside it.
        if (w->parentWidget() != fraFrame || keptAsItIs(w))
            continue;
        // A container itself is never enabled or disabled; only its contents change, and only when
        // recursion is asked for.
        if (isContainer(w)) {
            if (blnRecurseContainers)
                EnableFrame(frmForm, w, blnValue, true);
            continue;
        }
        // Names are compared in upper case, so cmdFechar and CMDFECHAR both stay untouched.
        if (!untouched.contains(w->objectName().toUpper()))
            w->setEnabled(blnValue);
    }
}

QVariant EDivForms::EnableControlContainer(QWidget* xForm, QWidget* xControl) {
    // Walks up from the control through its parents and stops before xForm, so the form itself is
    // not changed.
    for (QWidget* w = xControl; w && w != xForm; w = w->parentWidget())
        w->setEnabled(true);
    return {};
}

QWidget* EDivForms::GetControlDisponivel(QWidget* frmForm, qint16 TabIndexInicial, qint16 TabIndexFinal, qint32 Indice,
                                         const QString& strCtrlNameIncludeLeft3) {
    if (!frmForm)
        return nullptr;
    // TabIndex is the property when set, else the place in the form's focus chain.
    std::vector<QWidget*> chain;
    // The form's focus chain, read once per call; a widget's place in it serves as its TabIndex
    // when it has no TabIndex property.
    for (QWidget* w = frmForm->nextInFocusChain(); w && w != frmForm; w = w->nextInFocusChain())
        chain.push_back(w);
    auto tabIndex = [&](QWidget* w) {
        const QVariant p = w->property("TabIndex");
        if (p.isValid())
            return p.toInt();
        const auto at = std::find(chain.begin(), chain.end(), w);
        // A widget missing from the chain gets -1, which no range starting at 0 or above accepts.
        return at == chain.end() ? -1 : static_cast<int>(at - chain.begin());
    };
    QWidget* best = nullptr;
    // Start values that any real index beats: 32767 when looking for the lowest and -1 for the
    // highest; with an Indice other than 1 or 2 nothing is picked and nullptr comes back.
    int bestIndex = Indice == 1 ? 32767 : -1;
    for (QWidget* w : frmForm->findChildren<QWidget*>()) {
        const QString left3 = w->objectName().left(3);
        // left3 may match anywhere in strCtrlNameIncludeLeft3, without regard to case; an empty
        // prefix list matches nothing.
        if (left3.isEmpty() || !strCtrlNameIncludeLeft3.contains(left3, Qt::CaseInsensitive) || keptAsItIs(w) ||
            !w->isEnabled())
            continue;
        const int t = tabIndex(w);
        if (t < TabIndexInicial || t > TabIndexFinal)
            continue;
        // Strict comparisons keep the first control found among equal indices, in findChildren
        // order.
        if ((Indice == 1 && t < bestIndex) || (Indice == 2 && t > bestIndex)) {
            bestIndex = t;
            best = w;
        }
    }
    return best;
}

namespace {
// The custom fields of a kind: all when ctrlName is "Todos", else the one named.
std::vector<QWidget*> fieldsOf(QWidget* form, const QString& prefix, const QString& ctrlName) {
    std::vector<QWidget*> out;
    if (!form)
        return out;
    const bool all = ctrlName.compare("Todos", Qt::CaseInsensitive) == 0;
    for (QWidget* w : form->findChildren<QWidget*>())
        if (w->objectName().startsWith(prefix, Qt::CaseInsensitive) &&
            (all || w->objectName().compare(ctrlName, Qt::CaseInsensitive) == 0))
            out.push_back(w);
    return out;
}
} // namespace

void EDivForms::SetCasasDecimaisEmValores(QWidget* xForm, qint16 NumCasas, const QString& ctrlName) {
    for (QWidget* w : fieldsOf(xForm, "eval", ctrlName)) {
        w->setProperty("Decimais", NumCasas);
        w->setProperty("Comprimento", 18);
    }
}

void EDivForms::SetCasasDecimaisEmDecimais(QWidget* xForm, qint16 NumCasas, const QString& ctrlName) {
    for (QWidget* w : fieldsOf(xForm, "deci", ctrlName)) {
        w->setProperty("Decimais", NumCasas);
        w->setProperty("Comprimento", 18);
    }
}

void EDivForms::SetMinMaxEmInteiros(QWidget* xForm, qint16 Minimo, qint16 Maximo, bool SetValCtrlToMin,
                                    const QString& ctrlName) {
    for (QWidget* w : fieldsOf(xForm, "eint", ctrlName)) {
        w->setProperty("Minimo", Minimo);
        w->setProperty("Maximo", Maximo);
        if (SetValCtrlToMin)
            w->setProperty("Valor", Minimo);
    }
}

void EDivForms::ControlEnter(int& KeyAscii, const QString& Tag) {
    // 96 is among these, so a typed ` is swallowed, while the ` made from ' returns before this
    // check and gets through.
    static const QSet<int> deadKeys{126, 180, 96, 94, 168};
    ui::DoEvents();
    if (KeyAscii == 39) {
        KeyAscii = 96; // a typed quote never reaches SQL text
        return;
    }
    if (deadKeys.contains(KeyAscii)) {
        KeyAscii = 0;
        return;
    }
    bool numeric = false;
    // An empty or non-numeric Tag leaves Enter and Escape alone.
    Tag.trimmed().toDouble(&numeric);
    if ((KeyAscii == 13 || KeyAscii == 27) && numeric) {
        ui::DoEvents();
        // Enter sends Tab and Escape sends Backtab with Shift to the focused control; KeyAscii is
        // cleared even when nothing has focus.
        if (KeyAscii == 13)
            pressAndRelease(focused(), Qt::Key_Tab, Qt::NoModifier);
        else
            pressAndRelease(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        KeyAscii = 0;
    }
}

void EDivForms::MandaTeclas(qint32 Key) {
    const auto it = virtualKeys().find(Key);
    // A code that is not in the table is ignored, and nothing is sent.
    if (it == virtualKeys().end())
        return;
    // Digits, letters and space carry text, with letters in lower case, so 65 types "a"; the other
    // keys send no text.
    const bool printable = (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z') || Key == 32;
    pressAndRelease(focused(), it->second, Qt::NoModifier, printable ? QString(QChar(Key)).toLower() : QString());
}

void EDivForms::InsertTexto(const QString& StrToInsert, QWidget* ctrl) {
    // The clipboard is replaced even when the text is blank, though nothing is pasted then.
    if (QClipboard* clip = QApplication::clipboard())
        clip->setText(StrToInsert);
    if (StrToInsert.trimmed().isEmpty() || !ctrl)
        return;
    ctrl->setFocus();
    // The paste is a Ctrl+V press sent to ctrl after it takes focus, so it lands at its caret.
    pressAndRelease(ctrl, Qt::Key_V, Qt::ControlModifier);
}

qint32 EDivForms::txtgetLineInfo(QWidget* txtObj, qint32 Info, qint32 lineNumber) {
    TextBox box(txtObj);
    if (!box.valid())
        return 0;
    const QTextCursor& c = box.cursor;
    // Positions and lines are returned 1-based: a caret at the start of the document gives 1 for
    // Info 1, 2 and 4.
    switch (Info) {
    case 0: return box.doc->blockCount();
    case 1: return c.position() + 1;
    case 2: return c.blockNumber() + 1;
    case 3: return c.block().position() + 1;
    case 4: return c.positionInBlock() + 1;
    // A block's length counts its closing separator, hence the minus one: "abc" gives 3.
    case 5: return c.block().length() - 1;
    case 6: return c.selectionEnd() - c.selectionStart();
    // lineNumber is 1-based; 0 or a line past the end gives 0.
    case 7: return box.lineBlock(lineNumber).isValid() ? box.lineBlock(lineNumber).position() + 1 : 0;
    case 8: return box.lineBlock(lineNumber).isValid() ? box.lineBlock(lineNumber).length() - 1 : 0;
    case 9: return box.doc->findBlock(c.selectionStart()).blockNumber() + 1;
    default: return 0;
    }
}

QString EDivForms::txtGetLineText(QWidget* txtObj, qint32 lineNumber) {
    TextBox box(txtObj);
    if (!box.valid())
        return {};
    const QTextBlock block = box.lineBlock(lineNumber);
    if (!block.isValid())
        return {};
    // The selection stops before the line's separator; for a line edit it goes straight to
    // setSelection.
    box.select(block.position(), block.position() + block.length() - 1);
    return block.text();
}

bool EDivForms::ControlIsArray(QWidget* ctrlControl) { return ctrlControl && ctrlControl->property("Index").isValid(); }

void EDivForms::CheckListView(ui::ListViewControl* lvwList, bool blnValue) {
    if (!lvwList)
        return;
    for (int i = 1, n = lvwList->itemCount(); i <= n; ++i)
        lvwList->setChecked(i, blnValue);
}

bool EDivForms::IsTodosChecked(ui::ListViewControl* lvwListView) {
    if (!lvwListView)
        return false;
    if (!lvwListView->checkBoxes()) {
        ui::MsgBox(QStringLiteral("O Listview não tem CheckBoxes!"));
        return false;
    }
    // An empty list counts as all checked.
    for (int i = 1, n = lvwListView->itemCount(); i <= n; ++i)
        if (!lvwListView->checked(i))
            return false;
    return true;
}

void EDivForms::MoveListViewItem(ui::ListViewControl* lvw, int Item, qint32 UpDown) {
    if (!lvw || Item < 1 || Item > lvw->itemCount())
        return;
    // UpDown 2 swaps with the row above and 1 with the row below; any other value, or a move past
    // the first or last row, does nothing.
    const int other = UpDown == 2 ? Item - 1 : (UpDown == 1 ? Item + 1 : Item);
    if (other < 1 || other > lvw->itemCount() || other == Item)
        return;
    // Takes the larger sub-item count and walks inclusively from column 0, so no cell of either
    // row is left behind.
    const int cells = std::max(lvw->subItemCount(Item), lvw->subItemCount(other));
    for (int c = 0; c <= cells; ++c) {
        const QString text = lvw->text(Item, c);
        const QVariant key = lvw->sortValue(Item, c);
        lvw->setText(Item, c, lvw->text(other, c));
        lvw->setSortValue(Item, c, lvw->sortValue(other, c));
        lvw->setText(other, c, text);
        lvw->setSortValue(other, c, key);
    }
    const QVariant tag = lvw->tag(Item);
    lvw->setTag(Item, lvw->tag(other));
    lvw->setTag(other, tag);
    if (lvw->checkBoxes()) {
        const bool checked = lvw->checked(Item);
        lvw->setChecked(Item, lvw->checked(other));
        lvw->setChecked(other, checked);
    }
}

void EDivForms::CreateListViewCol(ui::ListViewControl* lstView, const QVariantList& aData) {
    if (!lstView)
        return;
    lstView->clearHeaders();
    lstView->setSorted(false);
    lstView->setFullRowSelect(true);
    lstView->setLabelEditManual(true);
    // aData holds triples of a caption and two integers; an incomplete triple at the end is
    // ignored, so 7 values make 2 headers.
    for (qsizetype i = 0; i + 2 < aData.size(); i += 3)
        lstView->addHeader(aData[i].toString(), aData[i + 1].toInt(), aData[i + 2].toInt());
}

void EDivForms::RowListview(ui::ListViewControl* list) {
    if (list)
        list->setFullRowSelect(true);
}

EDivForms& sharedEDivForms() {
    // A function-local static, made on the first call and kept until the program ends.
    static EDivForms instance;
    return instance;
}
