#pragma once

#include "wizard/InstallerPage.h"

class Downloading : public InstallerPage
{
public:
    Downloading();
    ~Downloading() override;
};
