#pragma once
// The white rounded cards the moments pages stack on their grey ground.
class QVBoxLayout;
class QWidget;

namespace momentscards {

constexpr int kRadius = 12;
constexpr int kPageMargin = 12;

// A white card with rounded corners under `parent`; rows go into `*rows` (no margins or
// spacing).
QWidget *card(QWidget *parent, QVBoxLayout **rows);
// The hairline between two rows of a card, indented by `indent` at the left.
QWidget *divider(QWidget *parent, int indent = 16);

} // namespace momentscards
