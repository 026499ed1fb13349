#pragma once
// EDiv's operations on forms and controls: placing forms, enabling the controls
// of a container, the keyboard convention of data-entry fields, text-box line
// information, list-view check marks and row moves, and the alert list. Kept
// apart from EDiv so that a program without a window never loads widgets; the
// alert dialog is made when the first alert is shown.
//
// Forms are QWidgets; a control's Tag, TabIndex, Index and the custom fields'
// Valor, Decimais, Comprimento, Minimo, Maximo, ConteudoAMD and Chave are its dynamic
// properties; a picture control is a QLabel showing a QPixmap.
// Custom fields are known by the first letters of their object names: "eval"
// a decimal value, "deci" a decimal, "eint" an integer.
#include "platform/ado/Connection.h"
#include "platform/ui/ListViewControl.h"
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class QLabel;
class QWidget;
class WAlert1;

class EDivForms {
public:
    EDivForms();
    ~EDivForms();
    EDivForms(const EDivForms&) = delete;
    EDivForms& operator=(const EDivForms&) = delete;

    static bool ISDesign();

    // The operator's choice among lines[1..] (index 0 is not shown): 1-based, 0 for none.
    qint16 Alert(const QString& caption, const std::vector<QString>& lines);
    // The alert dialog while it is shown (nullptr otherwise).
    WAlert1* alertDialog() const { return alert_.get(); }

    // Puts the form at its saved place (settings "<form name>/X" and "/Y", twips) and
    // keeps it above other windows where the window system allows it.
    void FormAlwaysOnTop(QWidget* mForm);
    // Centres the form on the screen that holds the parent form (or the primary one).
    QVariant CenterForm(QWidget* form, QWidget* parentForm = nullptr);

    // Enables or disables the controls inside fraFrame (a Tag of "0" keeps a control as
    // it is; cmdFechar and cmdCancelar are never touched), descending into inner
    // containers when blnRecurseContainers.
    void EnableFrame(QWidget* frmForm, QWidget* fraFrame, bool blnValue, bool blnRecurseContainers = false,
                     const QVariant& Index = {});
    // Enables the control and every container above it.
    QVariant EnableControlContainer(QWidget* xForm, QWidget* xControl);
    // The enabled control with the lowest (Indice 1) or highest (Indice 2) TabIndex
    // in [TabIndexInicial, TabIndexFinal] whose name starts with one of the three-letter
    // prefixes in strCtrlNameIncludeLeft3.
    QWidget* GetControlDisponivel(QWidget* frmForm, qint16 TabIndexInicial, qint16 TabIndexFinal, qint32 Indice,
                                  const QString& strCtrlNameIncludeLeft3 = {});
    void SetCasasDecimaisEmValores(QWidget* xForm, qint16 NumCasas, const QString& ctrlName = "Todos");
    void SetCasasDecimaisEmDecimais(QWidget* xForm, qint16 NumCasas, const QString& ctrlName = "Todos");
    void SetMinMaxEmInteiros(QWidget* xForm, qint16 Minimo, qint16 Maximo, bool SetValCtrlToMin = false,
                             const QString& ctrlName = "Todos");

    // The data-entry keys: ' becomes `, dead keys are swallowed, and with a numeric Tag
    // Enter and Escape move to the next and previous field (and are swallowed).
    void ControlEnter(int& KeyAscii, const QString& Tag);
    // Presses and releases a key (a virtual-key code) on the focused control.
    void MandaTeclas(qint32 Key);
    // Puts the text on the clipboard and pastes it at the control's caret.
    void InsertTexto(const QString& StrToInsert, QWidget* ctrl);

    // About a multi-line text box (QPlainTextEdit, QTextEdit or QLineEdit); lines are
    // paragraphs, counted from 1, and so are character positions:
    // 0 line count, 1 caret position, 2 caret line, 3 start of the caret line,
    // 4 caret column, 5 length of the caret line, 6 selection length, 7 start of
    // lineNumber, 8 length of lineNumber, 9 line of the selection's start; other: 0.
    qint32 txtgetLineInfo(QWidget* txtObj, qint32 Info, qint32 lineNumber = 0);
    // Selects line lineNumber and returns its text.
    QString txtGetLineText(QWidget* txtObj, qint32 lineNumber);
    static bool ControlIsArray(QWidget* ctrlControl);

    void CheckListView(ui::ListViewControl* lvwList, bool blnValue);
    bool IsTodosChecked(ui::ListViewControl* lvwListView);
    // Moves an item one row up (UpDown 2) or down (UpDown 1) with its cells, Tag and check.
    void MoveListViewItem(ui::ListViewControl* lvwListView, int Item, qint32 UpDown);
    void CreateListViewCol(ui::ListViewControl* lstView, const QVariantList& aData);
    void RowListview(ui::ListViewControl* list);

    // ---- data (EDivFormsData.cpp)

    // Reads strField of the first row where sqlWHERE holds (EDiv::GetImagemToDevice) into a
    // private temporary file, made only when there are bytes and removed afterwards, and
    // shows it in ctrlPicture. No row, or data that is no picture, leaves the picture as it
    // was. The hourglass shows meanwhile.
    QVariant GetImagemFromTable(QLabel* ctrlPicture, const ado::ConnectionPtr& connDB, const QString& strTable,
                                const QString& strField, const QString& sqlWHERE);
    // The values of the form's data controls, by name prefix: "txt" the text, "eval" and
    // "eint" Valor, "opt" and "chk" the check, "edat" ConteudoAMD, "esel" Chave, "pic" and
    // "img" a hash of the picture. Each value is written with its length in front, so two
    // summaries of one form differ exactly when a value changed. Controls named in
    // StripExclude (comma-separated, any case) are left out.
    QString CreateCheckSumForm(QWidget* mForm, const QString& StripExclude);

private:
    std::unique_ptr<WAlert1> alert_;
};

// The program's one instance, made on first use.
EDivForms& sharedEDivForms();
