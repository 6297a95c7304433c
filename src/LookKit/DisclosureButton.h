#pragma once

#include "LookKit/PlainButton.h"

// The title of a section that opens and closes: a chevron (right while
// closed, down while open) and the title, in ink, flat whether open or not.
// It is a checkable button: checked means open.
//
//   auto *more = new DisclosureButton(QStringLiteral("More saved music"), this);
//   connect(more, &QAbstractButton::toggled, content, &QWidget::setVisible);
class DisclosureButton : public PlainButton {
    Q_OBJECT
public:
    explicit DisclosureButton(const QString &title, QWidget *parent = nullptr);
};
