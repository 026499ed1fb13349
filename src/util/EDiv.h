#pragma once
// General utilities shared by the whole program: running a statement, reading
// one value, testing a result set, waiting, padding and a few conversions.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>
#include <vector>

// An error the caller sees (the operations whose contract reports one):
// number is the original runtime's error number.
class EDivError : public std::runtime_error {
public:
    EDivError(int number, const char* what) : std::runtime_error(what), number_(number) {}
    int number() const { return number_; }
    static constexpr int OutOfRange = 9; // "Subscript out of range"

private:
    int number_;
};

class EDiv {
public:
    EDiv();

    // Executes a statement that returns no rows; false on any failure, silently.
    bool RunSQL(const ado::ConnectionPtr& conn, const QString& strSQL);
    // The first row's value of strField; Empty for no row, Null for any failure.
    QVariant GetFieldValue(const ado::ConnectionPtr& connTemp, const QString& strSQL, const QString& strField);
    // True when the result set is at both its end and its beginning; false when unreadable.
    bool IsVazio(const ado::RecordsetPtr& rstRecordset);
    // Raises ado::Exception when the statement fails.
    bool VerSeExiste(const ado::ConnectionPtr& conn, const QString& strSQL);
    QVariant IsNulo(const QVariant& VAR, const QVariant& Default);

    // Statement builders; both arrays are read from index 1 (index 0 is ignored).
    // Booleans in values are replaced by -1 / 0 in the caller's array.
    QString InsertSQL(const QString& table, const std::vector<QString>& fields, std::vector<QVariant>& values);
    QString UpdateSQL(const QString& table, const std::vector<QString>& fields, std::vector<QVariant>& values,
                      const QString& condition);

    // Blocks for NSec whole seconds of the program's clock, without letting events run.
    void Espera(qint16 NSec);
    // Pads Texto on the left to Nchar characters with the first character of Caracter ("0" when empty);
    // Nchar grows to the text's length, Caracter becomes "0" when it was empty.
    QString Zerar(const QString& Texto, qint16& Nchar, QString& Caracter);
    QString Zerar(const QString& Texto, qint16& Nchar);
    // Gives the focus to an edit box and selects its whole text.
    void Sel(QObject* hWnd);
    bool GetMachineName(QVariant& rpsComputerName);
    // Splits text at delimiter into pieces (index 0 up); empty pieces are overwritten by the next one.
    bool FastStripString(const QString& text, const QString& delimiter, std::vector<QVariant>& pieces);
    QVariant Bip(qint32 Frequency, qint32 Duration);
    qint16 BoolToInt(bool MValor);
    bool IntToBool(qint16 MValor);

    // Month names, 1 to 12.
    QString MonthName(int month) const;

    // ---- text and numbers (EDivText.cpp)

    // The text of the first entry of Lista ("code:text;" entries) whose code equals
    // Chave without regard to case; "" for an empty list; raises EDivError (OutOfRange)
    // for a code that is not there. Text after the last ";" is not an entry.
    QString eselChave(const QString& Chave, const QString& Lista);
    // aArray[0] the codes, aArray[1] the texts of Lista's entries.
    void eselToArray(const QString& Lista, std::vector<QStringList>& aArray);
    // Splits at every delimiter into trimmed pieces, empty ones kept; no delimiter
    // found (or an empty one): one piece, the trimmed text. Always true.
    bool StripString(const QString& text, const QString& delimiter, std::vector<QVariant>& pieces);
    // Each CR and LF overwritten by ReplaceChar's first character (when given), then trimmed.
    QString StripVBCRLFString(QString xString, const QString& ReplaceChar = {});
    // How many characters of strString equal strCHR (one character, any case).
    qint16 ContaCHR(const QString& strString, const QString& strCHR);
    // Bubble sort in place: ascending for order 1, descending for any other.
    void SortArray(std::vector<QVariant>& values, qint32 order);
    // Words of a command line split at single blanks, from words[1]; count of them.
    void GetArg(const QString& commandLine, std::vector<QString>& words, qint32& count);
    // Num in binary, most significant bit first, at least 8 digits; Num ends as 0.
    QString DecToBin(qint16& Num);
    qint16 BinToDec(const QString& bin);
    // Each bit flipped, then the two 4-digit halves swapped.
    QString InverteBin(const QString& Bin);
    // Each character's code b in the single-byte code page becomes 255 - b with
    // its two halves swapped; Encrypt and Decrypt are the same and undo each other.
    QString Encrypt(const QString& Frase);
    QString Decrypt(const QString& Frase);
    // Num (money: four decimals) rounded to NumCasas decimals (0 to 4), halves away
    // from zero, in decimal whatever the user's separator; another NumCasas shows a
    // message and gives 0. Comp (pattern width) changes nothing in the value.
    double Arredonda(double Num, qint16 NumCasas, qint16 Comp = 0);
    // Withdrawn: a development build says so; always 0.
    qint16 FastPSizeofString(const QVariant& FastP, const QString& strString);

    // ---- dates and calendar names (EDivDates.cpp)

    // Short or full Portuguese month name for 1 to 12, else "<n> - Não Definido".
    QString Meses(qint16 Index, bool Completo = false);
    // The full month name; raises EDivError (OutOfRange) outside 1 to 12.
    QString MesesStr(qint16 Mes);
    // Short or full weekday name for 1 (Sunday) to 7, else "<n> - Não Defenido".
    QString Dias(qint16 Index, bool Completo = false);
    // "05 de Março de 2024" for "2024-03-05" (any separators); "" for a text that is not such a date.
    QString DataExtenso(const QString& DataAMD);
    // Hour × 60 + minute of a date and time (or a time); 0 when it is neither.
    qint32 DataToMinutes(const QVariant& mdata);

    // ---- printer and system settings (EDivSystem.cpp; printers and the folder
    // chooser in util/desktop, library acc_util_desktop, which alone links Qt's
    // print support and widgets)

    // The printer's paper size (Windows paper number) and orientation (1 portrait,
    // 2 landscape); false with both 0 when there is no such printer. hDC is unused.
    bool GetPrinterSettings(const QString& szPrinterName, qint32 hDC, qint16& PaperSize,
                            qint16* PaperOrientation = nullptr);
    // "9:A4 210x297mm;40:Letter 8.5x12;..." (codes kept: stored data uses them).
    QString FillListaPrinterPaperSize();
    bool SetImpressoraDefault(const QString& PrinterName = {}); // does nothing: false
    // A locale item (Windows LOCALE_* number) of the user's locale, or the value
    // Set_locale gave it in this process; "" for an item it does not know.
    QVariant Get_locale(qint32 LocalSetting);
    // Changes the item for this process only (the system's setting stays).
    void Set_locale(qint32 Setting, const QString& Symbol);
    // The display mode is the window system's: left unchanged.
    void MudaResolucao(qint32 Comprimento, qint32 Altura);
    // A new GUID as 38 upper-case characters with braces.
    QString GetGUID();
    // A folder chosen by the user, "" when cancelled; lngHwnd is unused.
    QString BrowseForFolder(qint32 lngHwnd, const QString& strPrompt);
    // Bytes available to the caller on path's volume: unit 0 bytes, 1 KiB, 2 units of
    // 1,024,000 bytes (as stored data expects); 0 when the volume cannot be read.
    double FreeSpace(const QString& path, qint32 unit);

    // ---- data, images and access lookups (EDivData.cpp; the picture control's half of
    // GetImagemFromTable and the form checksum in util/forms)

    // What became of an image read from a column into a file.
    enum class ImageRead { Written, NoRow, Failed };

    // The stored procedure GetAcessoPrincipal's @Empresa; "" when it gives NULL.
    // Raises ado::Exception when the call fails.
    QString GetAcessoPrincipal(const ado::ConnectionPtr& gconnconfig);
    // VerSeExisteCopiaAcessosBase for the key, user and company: true with Form set
    // to its @Form, or false with Form "" when that is NULL. Raises ado::Exception.
    bool CheckCopiaAcessos(const ado::ConnectionPtr& conn, const QString& Chave, const QString& Utilizador,
                           const QString& Empresa, QString& Form);
    // Writes strField of the first row where sqlWHERE holds (the caller's condition, put
    // in as given) to target, remainder block first, then 2048-byte blocks; nothing is
    // written when no row matches. Table and field are quoted as names.
    ImageRead GetImagemToDevice(const ado::ConnectionPtr& connDB, const QString& strTable, const QString& strField,
                                const QString& sqlWHERE, QIODevice& target);
    // Stores the file's bytes in strField of the first row where sqlWHERE holds; an empty
    // file stores an empty value (not NULL). A missing file (or an empty path) is
    // reported in a message box and changes nothing. True when the row was updated.
    bool AddImagemToTable(const QString& strImgFilePath, const ado::ConnectionPtr& connDB, const QString& strTable,
                          const QString& strField, const QString& sqlWHERE);
    // The first row's value of the column named Field (any case) of a result set saved
    // in the XML persistence form; Empty when it has no rows. Raises ado::Exception for
    // a file that is missing, in the binary form or not such a result set, or a column
    // that is not there.
    QVariant GetFileFieldValue(const QString& Filename, const QString& Field);

    qint32 PRETO() const { return 0; }
    qint32 BRANCO() const { return 16777215; }
    qint32 VERMELHO() const { return 255; }
    qint32 VERDE() const { return 65280; }
    qint32 VERDE_ESCURO() const { return 32768; }
    qint32 AZUL() const { return 12582912; }
    qint32 AMARELO() const { return 65535; }
    qint32 MAGNENTA() const { return 16711935; }
    qint32 CINZENTO() const { return 12632256; }

private:
    std::vector<QString> months_;
};

// FreeSpace's conversion of a byte count to its unit (0 for an unknown unit).
double freeSpaceInUnit(qint64 bytes, qint32 unit);

// Windows locale items that Get_locale and Set_locale know.
namespace localeitem {
constexpr qint32 LOCALE_SLANGUAGE = 0x02;
constexpr qint32 LOCALE_SABBREVLANGNAME = 0x03;
constexpr qint32 LOCALE_SCOUNTRY = 0x06;
constexpr qint32 LOCALE_SLIST = 0x0C;
constexpr qint32 LOCALE_IMEASURE = 0x0D;
constexpr qint32 LOCALE_SDECIMAL = 0x0E;
constexpr qint32 LOCALE_STHOUSAND = 0x0F;
constexpr qint32 LOCALE_SCURRENCY = 0x14;
constexpr qint32 LOCALE_SMONDECIMALSEP = 0x16;
constexpr qint32 LOCALE_SMONTHOUSANDSEP = 0x17;
constexpr qint32 LOCALE_SDATE = 0x1D;
constexpr qint32 LOCALE_STIME = 0x1E;
constexpr qint32 LOCALE_SSHORTDATE = 0x1F;
constexpr qint32 LOCALE_SLONGDATE = 0x20;
constexpr qint32 LOCALE_S1159 = 0x28;
constexpr qint32 LOCALE_S2359 = 0x29;
constexpr qint32 LOCALE_SDAYNAME1 = 0x2A;         // Monday; 0x30 Sunday
constexpr qint32 LOCALE_SABBREVDAYNAME1 = 0x31;   // Monday; 0x37 Sunday
constexpr qint32 LOCALE_SMONTHNAME1 = 0x38;       // January; 0x43 December
constexpr qint32 LOCALE_SABBREVMONTHNAME1 = 0x44; // January; 0x4F December
constexpr qint32 LOCALE_SPOSITIVESIGN = 0x50;
constexpr qint32 LOCALE_SNEGATIVESIGN = 0x51;
constexpr qint32 LOCALE_SISO639LANGNAME = 0x59;
constexpr qint32 LOCALE_SISO3166CTRYNAME = 0x5A;
constexpr qint32 LOCALE_STIMEFORMAT = 0x1003;
} // namespace localeitem

// The program's one shared instance, created on first use.
EDiv& sharedEDiv();
