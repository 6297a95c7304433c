#include "LookKit/ScrollView.h"

ScrollView::ScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFocusPolicy(Qt::ClickFocus);
}

bool ScrollView::focusNextPrevChild(bool next)
{
    // QWidget's: past QScrollArea's scroll to the focus widget.
    return QWidget::focusNextPrevChild(next); // NOLINT(bugprone-parent-virtual-call)
}
