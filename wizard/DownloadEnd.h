#pragma once

// How a download ended, for whoever shows it outside the window.
enum class DownloadEnd { succeeded, failed, cancelled };
