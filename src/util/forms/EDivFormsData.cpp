// EDiv's data operations that need widgets: a picture read from a column, and a
// summary of a form's values for telling whether the operator changed any.
#include "EDivForms.h"
#include "platform/ui/MousePointer.h"
#include "util/EDiv.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryFile>
#include <QTextEdit>
#include <memory>

namespace {

QString textOf(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(w))
        return rich->toPlainText();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    return w->property("text").toString();
}

// An option button's Value is True or False; a check box's 0, 1 (checked) or 2 (grey).
QString optionValueOf(const QWidget* w) {
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    return button && button->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

QString checkValueOf(const QWidget* w) {
    if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
        switch (box->checkState()) {
        case Qt::Checked: return QStringLiteral("1");
        case Qt::PartiallyChecked: return QStringLiteral("2");
        default: return QStringLiteral("0");
        }
    }
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    return QString::number(button && button->isChecked() ? 1 : 0);
}

QString propertyOf(const QWidget* w, const char* name) { return w->property(name).toString(); }
QString valorOf(const QWidget* w) { return propertyOf(w, "Valor"); }
QString conteudoOf(const QWidget* w) { return propertyOf(w, "ConteudoAMD"); }
QString chaveOf(const QWidget* w) { return propertyOf(w, "Chave"); }

// A picture enters as a hash of its size and pixels: the same picture, the same text.
QString pictureOf(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    const QPixmap pixmap = label ? label->pixmap() : QPixmap();
    if (pixmap.isNull())
        return {};
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':');
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return QString::fromLatin1(hash.result().toHex());
}

struct SummarisedControl {
    const char* prefix; // of the control's name, in lower case
    QString (*value)(const QWidget*);
};

constexpr SummarisedControl kSummarised[] = {
    {"txt", textOf},      {"eval", valorOf}, {"eint", valorOf},  {"opt", optionValueOf}, {"chk", checkValueOf},
    {"edat", conteudoOf}, {"esel", chaveOf}, {"pic", pictureOf}, {"img", pictureOf},
};

const SummarisedControl* summarisedAs(const QString& lowerName) {
    for (const SummarisedControl& s : kSummarised)
        if (lowerName.startsWith(QLatin1String(s.prefix)))
            return &s;
    return nullptr;
}

// The picture's work file: a file of our own (unique name, owner-only rights), made
// only when the first bytes arrive and removed with this object.
class WorkFile : public QIODevice {
public:
    WorkFile() { open(QIODevice::WriteOnly); }
    QTemporaryFile* file() const { return file_.get(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (!file_) {
            file_ = std::make_unique<QTemporaryFile>();
            if (!file_->open())
                return -1;
        }
        return file_->write(data, len);
    }

private:
    std::unique_ptr<QTemporaryFile> file_;
};

} // namespace

QVariant EDivForms::GetImagemFromTable(QLabel* ctrlPicture, const ado::ConnectionPtr& connDB, const QString& strTable,
                                       const QString& strField, const QString& sqlWHERE) {
    ui::Hourglass busy;
    if (!ctrlPicture)
        return {};
    WorkFile work;
    if (sharedEDiv().GetImagemToDevice(connDB, strTable, strField, sqlWHERE, work) != EDiv::ImageRead::Written)
        return {};
    QTemporaryFile* file = work.file();
    if (!file || !file->flush() || !file->seek(0))
        return {}; // nothing stored: no picture to show
    QImageReader reader(file);
    const QImage image = reader.read();
    if (!image.isNull())
        ctrlPicture->setPixmap(QPixmap::fromImage(image));
    return {};
}

QString EDivForms::CreateCheckSumForm(QWidget* mForm, const QString& StripExclude) {
    if (!mForm)
        return {};
    std::vector<QVariant> pieces;
    sharedEDiv().StripString(StripExclude, QStringLiteral(","), pieces);
    QSet<QString> excluded; // names in lower case
    for (const QVariant& p : pieces)
        excluded.insert(p.toString().toLower());
    QString summary;
    for (const QWidget* control : mForm->findChildren<QWidget*>()) {
        const QString name = control->objectName().toLower();
        if (excluded.contains(name))
            continue;
        if (const SummarisedControl* s = summarisedAs(name)) {
            const QString value = s->value(control);
            summary += QString::number(value.size()) + u':' + value;
        }
    }
    return summary;
}
