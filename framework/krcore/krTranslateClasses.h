#pragma once

// Captions of the terminal's own windows in the chosen language.

class QObject;

// The translator's sections of each of the object's own classes ("T" classes), the farthest base first, so that
// a class's section wins over its base's ("TdlgTransOrderSwap": [BaseTransaction], ..., [TransOrderSwap]).
// Answers the number of keys applied.
int TranslateClassSections(QObject* object);
