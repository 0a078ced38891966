#pragma once

#include "wizard/InstallerPage.h"

class Welcome : public InstallerPage
{
public:
    Welcome();
    ~Welcome() override;
};
