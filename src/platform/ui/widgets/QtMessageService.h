#pragma once
#include "platform/ui/MessageService.h"

class QWidget;

namespace ui {

// Message boxes as QMessageBox: critical / warning / information icons for styles 16 / 48 / 64.
class QtMessageService : public MessageService {
public:
    explicit QtMessageService(QWidget* parent = nullptr) : parent_(parent) {}
    int show(const QString& text, int style, const QString& title) override;
    void setParent(QWidget* parent) { parent_ = parent; }

private:
    QWidget* parent_;
};

} // namespace ui
