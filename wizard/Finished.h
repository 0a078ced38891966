#pragma once

#include "wizard/InstallerPage.h"

class Finished : public InstallerPage
{
public:
    Finished();
    ~Finished() override;
};
