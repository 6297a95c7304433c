/*
 * Sets up a checkable plain button whose chevron follows its checked state.
 */
#include "LookKit/DisclosureButton.h"

#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"

DisclosureButton::DisclosureButton(const QString &title, QWidget *parent) : PlainButton(parent)
{
    setCheckable(true);
    setFont(ControllerType::label());
    setLabelText(title);
    setAccessibleName(title);
    setMinimumHeight(32);
    const auto showOpen = [this](bool open) {
        setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), LookKit::symbolSize(10));
    };
    // toggled() comes only when the state changes, so the first, closed chevron is set by hand.
    showOpen(false);
    connect(this, &QAbstractButton::toggled, this, showOpen);
}
