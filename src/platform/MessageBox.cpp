#include "platform/MessageBox.h"

#include <iostream>

void ShowMessageBox(const std::string& caption, const std::string& text)
{
    std::cerr << caption << "\n" << text;
}

void SetMessageBoxHandler(MessageBoxHandler) {}
