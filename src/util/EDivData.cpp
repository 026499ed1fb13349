// EDiv's data helpers: images between files and columns, one value of a saved
// result set, and the configuration database's two access lookups.
#include "EDiv.h"
#include "SqlNames.h"
#include "platform/ado/Command.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include <QFile>
#include <algorithm>

namespace {

// Images move in blocks of this size, the remainder first.
constexpr qint64 kImageBlock = 2048;

// One parameter of a stored procedure as prepareProcedure passes it to CreateParameter; size is
// the text length for the adVarWChar parameters and 0 for the integer return value.
struct ParameterSpec {
    const char* name;
    ado::DataType type;
    ado::ParameterDirection direction;
    qint64 size;
};

// The configuration database's procedures, their parameters in the order they are declared.
constexpr ParameterSpec kAcessoPrincipal[] = {
    {"@RETURN_VALUE", ado::adInteger, ado::adParamReturnValue, 0},
    {"@Empresa", ado::adVarWChar, ado::adParamOutput, 4},
};
// Only @Form is read back after the call, although @Chave is declared input-output; @Chave,
// @Utilizador and @Empresa get their values after the parameters have been appended.
constexpr ParameterSpec kCopiaAcessos[] = {
    {"@RETURN_VALUE", ado::adInteger, ado::adParamReturnValue, 0},
    {"@Chave", ado::adVarWChar, ado::adParamInputOutput, 100},
    {"@Utilizador", ado::adVarWChar, ado::adParamInput, 128},
    {"@Empresa", ado::adVarWChar, ado::adParamInput, 4},
    {"@Form", ado::adVarWChar, ado::adParamOutput, 50},
};

// Binds the command to conn as a stored procedure call and appends the parameters in array order.
// Callers can set values by name only after this, because the parameters do not exist before it.
template <std::size_t N>
void prepareProcedure(ado::Command& cmd, const ado::ConnectionPtr& conn, const QString& procedure,
                      const ParameterSpec (&specs)[N]) {
    cmd.setActiveConnection(conn);
    cmd.setCommandType(ado::adCmdStoredProc);
    cmd.setCommandText(procedure);
    for (const ParameterSpec& p : specs)
        cmd.appendParameter(cmd.CreateParameter(QString::fromLatin1(p.name), p.type, p.direction, p.size));
}

// Only the image column is selected, so GetImagemToDevice can take Fields(0) as that column; where
// is inserted unchanged and must be a valid condition.
QString imageQuery(const QString& table, const QString& field, const QString& where) {
    return "select " + sqlnames::quoted(field) + " from " + sqlnames::quoted(table) + " where " + where;
}

// The row to update is read whole: with its key in the result a provider that writes
// through a statement finds it by the key, not by values other rows may share.
QString imageRowQuery(const QString& table, const QString& where) {
    return "select * from " + sqlnames::quoted(table) + " where " + where;
}

// CancelUpdate before Close discards a pending edit, such as chunks already appended by
// AddImagemToTable, so a failed store does not write a partial image. Errors are swallowed because
// this runs only on paths whose result is already decided.
void closeQuietly(const ado::RecordsetPtr& rs) {
    try {
        if (rs->State() == ado::ObjectState::Open) {
            rs->CancelUpdate();
            rs->Close();
        }
    } catch (const ado::Exception&) {
    }
}

// An empty chunk counts as failure, so a field that yields fewer bytes than ActualSize ends in
// Failed instead of copying nothing in a loop. A short write to target fails too. DoEvents between
// blocks keeps the interface responsive during a large image.
bool copyBlock(ado::Field& field, qint64 size, QIODevice& target) {
    const QByteArray part = field.GetChunk(size).toByteArray();
    if (part.isEmpty() || target.write(part) != part.size())
        return false;
    ui::DoEvents();
    return true;
}

// A short read, for example when the file shrank after its size was taken, fails the whole store
// rather than appending a partial block.
bool appendBlock(QIODevice& source, qint64 size, ado::Field& field) {
    const QByteArray part = source.read(size);
    if (part.size() != size)
        return false;
    field.AppendChunk(part);
    ui::DoEvents();
    return true;
}

// Calls move(size) for the remainder block and then for each whole block.
template <typename Move> bool inBlocks(qint64 total, Move move) {
    // For total 5000 the remainder block is 904, followed by two blocks of 2048. For 4096 there is
    // no remainder call and two blocks. For 0 there are no calls, and the result is true.
    if (total % kImageBlock > 0 && !move(total % kImageBlock))
        return false;
    for (qint64 i = 0; i < total / kImageBlock; ++i)
        if (!move(kImageBlock))
            return false;
    return true;
}

void noImageFileNamed() { ui::MsgBox(QStringLiteral("Não foi indicado o ficheiro da imagem."), ui::vbExclamation); }

void imageFileMissing(const QString& path) {
    ui::MsgBox(QStringLiteral("O ficheiro da imagem \"%1\" não existe.").arg(path), ui::vbExclamation);
}

void imageFileUnreadable(const QString& path) {
    ui::MsgBox(QStringLiteral("Não foi possível ler o ficheiro da imagem \"%1\".").arg(path), ui::vbExclamation);
}

// Opens the image file for reading; a message and false when it cannot.
bool openImageFile(QFile& file) {
    // Each failure shows its own message: no path given, no such file, or a file that cannot be
    // opened.
    const QString path = file.fileName();
    if (path.isEmpty()) {
        noImageFileNamed();
        return false;
    }
    if (!file.exists()) {
        imageFileMissing(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        imageFileUnreadable(path);
        return false;
    }
    return true;
}

} // namespace

// Execute's ado::Exception is not caught here and reaches the caller. A NULL @Empresa (hasValue
// false) gives "".
QString EDiv::GetAcessoPrincipal(const ado::ConnectionPtr& gconnconfig) {
    ado::Command cmd;
    prepareProcedure(cmd, gconnconfig, QStringLiteral("GetAcessoPrincipal"), kAcessoPrincipal);
    cmd.Execute(nullptr, ado::adOptionUnspecified);
    const QVariant empresa = cmd.Parameters(QStringLiteral("@Empresa")).value;
    return var::hasValue(empresa) ? empresa.toString() : QString();
}

bool EDiv::CheckCopiaAcessos(const ado::ConnectionPtr& conn, const QString& Chave, const QString& Utilizador,
                             const QString& Empresa, QString& Form) {
    ado::Command cmd;
    prepareProcedure(cmd, conn, QStringLiteral("VerSeExisteCopiaAcessosBase"), kCopiaAcessos);
    cmd.Parameters(QStringLiteral("@Chave")).value = Chave;
    cmd.Parameters(QStringLiteral("@Utilizador")).value = Utilizador;
    cmd.Parameters(QStringLiteral("@Empresa")).value = Empresa;
    cmd.Execute(nullptr, ado::adOptionUnspecified);
    const QVariant form = cmd.Parameters(QStringLiteral("@Form")).value;
    // On NULL, Form is cleared, so the caller never keeps text from an earlier call.
    if (!var::hasValue(form)) {
        Form.clear();
        return false;
    }
    Form = form.toString();
    return true;
}

EDiv::ImageRead EDiv::GetImagemToDevice(const ado::ConnectionPtr& connDB, const QString& strTable,
                                        const QString& strField, const QString& sqlWHERE, QIODevice& target) {
    // A single forward, read-only pass is enough because the column is read once from the first
    // row.
    auto rs = ado::Recordset::create();
    try {
        rs->Open(imageQuery(strTable, strField, sqlWHERE), connDB, ado::adOpenForwardOnly, ado::adLockReadOnly);
        if (IsVazio(rs)) {
            rs->Close();
            return ImageRead::NoRow;
        }
        ado::Field& field = rs->Fields(0); // the one column selected, whatever its quoting
        // A negative ActualSize is taken as 0: inBlocks makes no call, nothing is written, and the
        // result is Written.
        const qint64 size = std::max<qint64>(field.ActualSize(), 0);
        const bool copied = inBlocks(size, [&](qint64 n) { return copyBlock(field, n, target); });
        rs->Close();
        // On Failed, target may already hold the blocks copied before the failing one.
        return copied ? ImageRead::Written : ImageRead::Failed;
    } catch (const ado::Exception&) {
        // An exception from Open, Fields or GetChunk becomes Failed, and the recordset is closed
        // if it was opened.
        closeQuietly(rs);
        return ImageRead::Failed;
    }
}

bool EDiv::AddImagemToTable(const QString& strImgFilePath, const ado::ConnectionPtr& connDB, const QString& strTable,
                            const QString& strField, const QString& sqlWHERE) {
    // The file is checked and opened before the database is touched, so a missing or unreadable
    // file changes nothing.
    QFile file(strImgFilePath);
    if (!openImageFile(file))
        return false;
    auto rs = ado::Recordset::create();
    try {
        // A dynamic cursor with optimistic locking is needed because the row is edited and then
        // written back with Update.
        rs->Open(imageRowQuery(strTable, sqlWHERE), connDB, ado::adOpenDynamic, ado::adLockOptimistic);
        if (IsVazio(rs)) {
            rs->Close();
            return false;
        }
        // The row comes from select *, so the column is looked up by sqlnames::lastPart of
        // strField rather than by the quoted name.
        ado::Field& field = rs->Fields(sqlnames::lastPart(strField));
        const qint64 size = file.size();
        // inBlocks makes no call for size 0, so this assignment is the only write for an empty
        // file.
        if (size == 0)
            field.setValue(QByteArray("", 0)); // an empty image, not a missing one
        // On a failed block, closeQuietly cancels the edit, so the chunks already appended are not
        // saved.
        if (!inBlocks(size, [&](qint64 n) { return appendBlock(file, n, field); })) {
            closeQuietly(rs);
            return false;
        }
        // The row is written only here. Until Update succeeds, the appended chunks are a pending
        // edit.
        rs->Update();
        rs->Close();
        return true;
    } catch (const ado::Exception&) {
        closeQuietly(rs);
        return false;
    }
}

// Nothing is caught here: a failing Open or an unknown column name raises to the caller.
QVariant EDiv::GetFileFieldValue(const QString& Filename, const QString& Field) {
    auto rs = ado::Recordset::create();
    rs->Open(Filename, QStringLiteral("Provider=MSPersist;"));
    QVariant result;
    // The default QVariant stays Empty when the saved result set has no rows.
    if (!IsVazio(rs))
        result = rs->Fields(Field).Value(); // field names compare without regard to case
    rs->Close();
    return result;
}
