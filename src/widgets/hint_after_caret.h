#pragma once

class QLineEdit;

// Qt draws an empty line edit's hint where its caret stands, so the caret covers the hint's
// first character. This draws the hint a few pixels after the caret instead (the field
// keeps its placeholder text for accessibility and for whoever reads it).
void placeHintAfterCaret(QLineEdit *edit);
