#pragma once
#include <QCoro/QCoroTask>

class QNetworkReply;

// Waits until `reply` has finished and resumes from the event loop afterwards, never from
// inside the emission of finished(). abort() emits finished() before it has told the
// network thread to drop the request: code resumed there runs inside Qt's network stack,
// and a reply disconnected there keeps its request alive (it is still sent later).
QCoro::Task<void> replyFinished(QNetworkReply *reply);
