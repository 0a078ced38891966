#include "app/KestruneDownloaderApplication.h"

START_JUCE_APPLICATION (kestrunedownloaderApplication)
