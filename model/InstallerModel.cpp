#include "model/InstallerModel.h"

static InstallerModel* instance = nullptr;

InstallerModel* InstallerModel::getInstance()
{
    if (instance == nullptr)
        instance = new InstallerModel();
    return instance;
}

void InstallerModel::deleteInstance()
{
    delete instance;
    instance = nullptr;
}

InstallerModel::InstallerModel() : productName ("Kestrune") {}
InstallerModel::~InstallerModel() { updateInfoTask.cancel(); }

void InstallerModel::requestRunInfoCheck() {}

InstallerModel::UpdateInfoState InstallerModel::getUpdateInfoState() const
{
    if (updateInfoTask.done)
        return UpdateInfoState::ready;
    return updateInfoTask.isRunning() ? UpdateInfoState::requesting : UpdateInfoState::failed;
}

void InstallerModel::setLanguage (const LanguageEntry& entry) { currentLanguage = &entry; }
void InstallerModel::loadLanguages() {}
