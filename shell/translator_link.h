#pragma once
// The translator's mail link of the loaded language plugin (the about window
// opens it; shell/plugin_texts.cpp sets it when a plugin is loaded).
#include <QUrl>
#include <string>

// Empty without a credit; every part percent-encoded.
extern QUrl TranslatorMailLink;
QUrl MakeTranslatorMailLink(const std::string& name, const std::string& email, const std::string& subject);
void OpenTranslatorMailLink();
