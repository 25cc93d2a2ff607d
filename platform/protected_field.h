#pragma once
// Protection at rest of the user's secrets (passwords, access tokens) in files the program writes.
// A protected field is "*SB1*" followed by the URL-safe base64 (no padding) of a random nonce and the
// secretbox of the UTF-8 text, sealed with the user's own 32-byte key. The key lives in
// $XDG_CONFIG_HOME/Vevoziz/field.key (else ~/.config), readable by the user alone, made once and never
// overwritten: a damaged key is moved aside, so that what it sealed can still be recovered by hand. It
// is read only as the user's own regular file, opened without following a link and without blocking;
// one that others may read is made private (mode 0600) first. A key that is there but cannot be read
// (a symbolic link, a FIFO, a device or a folder, another owner's file, no permission, any other error)
// is left as it is and nothing is sealed until it reads again: it may come back, and with it what it
// sealed.
//
// The form holds no ';', no line break and no blank, so it can stand in a delimited text line.
#include <string>

// The protected form of `plain`; the empty text stays empty (there is nothing to protect). Empty too
// when no key can be had (none can be made, or the key cannot be read): a secret is never written in
// clear instead.
std::u16string ProtectField(const std::u16string& plain);

// True when `field` carries the marker of the protected form.
bool IsProtectedField(const std::u16string& field);

// The plain text of a protected field. An unmarked field is taken as the plain value of an older file
// and returned as it is; a marked field that does not open (another user's key, damage) reads empty.
std::u16string UnprotectField(const std::u16string& field);

// Makes the key when there is none and moves a damaged one aside first, so that a valid key stands on
// disk from the start of a run and not only from the next saved secret. False, with the reason in
// `problem`, when the key cannot be read or made; `remark` tells when the key had to be made private.
bool EnsureProtectedFieldKey(std::string* problem = nullptr, std::string* remark = nullptr);

// How the key file is opened (open(2) when null); tests replace it to make the key unreadable.
using KeyFileOpener = int (*)(const char* path, int flags);
void SetKeyFileOpener(KeyFileOpener opener);

// The key file's path as the environment places it now.
std::string ProtectedFieldKeyPath();
