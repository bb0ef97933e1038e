#pragma once

class Form1;

// Gives every control of the main window a name and a description that screen readers read.
void describeControls(Form1& form);
