#pragma once
#include "features/profile/markdown_document_page.h"

// 隐私政策, from the asset "assets/privacy.md".
class PrivacyPolicyPage : public MarkdownDocumentPage
{
    Q_OBJECT
public:
    explicit PrivacyPolicyPage(QWidget *parent = nullptr);
};
