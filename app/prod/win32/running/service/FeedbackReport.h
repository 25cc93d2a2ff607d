#pragma once
// The bug report's log files as they leave the machine. Each goes as a copy of at most 1 MiB (its
// byte-order mark and newest whole lines) with every secret masked: the values that MaskSecrets knows
// and the users' own passwords, tokens and signature wherever they stand. Logs are UTF-16LE (with a
// byte-order mark) or UTF-8; the copy keeps the encoding. Only the tail of a log is read.
#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t kFeedbackLogLimit = std::size_t(1) << 20;

// Writes the masked tail of the regular file `source` to `target`. False when the source cannot be
// read or the copy cannot be written; nothing is left at `target` then.
bool PrepareFeedbackLog(const std::u16string& source, const std::u16string& target,
                        const std::vector<std::u16string>& secrets, std::size_t limit = kFeedbackLogLimit);

// Sends a bug report with prepared copies of the two logs under their own base names, made in a fresh
// temporary folder that is removed afterwards. The newest other log goes as "Currfile" (named by
// "CurrName"), the copy of the running log as "Prefile" ("PrevName"). Without another log the current
// copy goes in both parts; without any log both parts are empty files. The request's result.
int SendFeedbackReport(const std::u16string& userId, const std::u16string& phone,
                       const std::u16string& description, const std::u16string& otherLogPath,
                       const std::u16string& currentLogPath, const std::vector<std::u16string>& secrets);
