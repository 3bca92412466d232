#pragma once
#include "features/profile/markdown_document_page.h"

// 用户协议, from the asset "assets/agreement.md".
class UserAgreementPage : public MarkdownDocumentPage
{
    Q_OBJECT
public:
    explicit UserAgreementPage(QWidget *parent = nullptr);
};
