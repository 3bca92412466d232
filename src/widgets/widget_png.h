#pragma once
#include <QByteArray>

class QWidget;

// `widget` drawn at one image pixel per layout pixel on a transparent ground, as PNG bytes;
// empty when it cannot be encoded.
QByteArray renderWidgetPng(const QWidget *widget);
