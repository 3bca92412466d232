#include "features_desktop/chat/desktop_chat_input.h"

QCoro::Task<void> DesktopChatInput1::openBurnSelector()
{
    co_return;
}
