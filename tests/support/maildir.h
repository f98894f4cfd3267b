#pragma once
// Reading what a mail sink or a print capture left in a folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Every regular file of a maildir, new and cur.
std::vector<std::filesystem::path> MaildirFiles(const std::filesystem::path& maildir);

// The contents of those files that hold text.
std::vector<std::string> FilesHolding(const std::vector<std::filesystem::path>& files, const std::string& text);

// Asks look until it answers true or limit has passed, waiting between the
// questions for a file to be written or moved into folder. True when look
// answered true. For outside services, whose timing is not ours.
bool WaitForFolder(const std::filesystem::path& folder, std::chrono::milliseconds limit,
                   const std::function<bool()>& look);
