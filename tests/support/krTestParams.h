/*
 * Builds a TKelParams from a braced list of name-value pairs, putting them in the order they are
 * written.
 */
#pragma once

#include "qwParams.h"

#include <QLatin1String>
#include <QVariant>

#include <initializer_list>
#include <utility>

// Transaction parameters written as name-value pairs.
inline TKelParams Params(std::initializer_list<std::pair<const char*, QVariant>> values)
{
  TKelParams p;
  for (const auto& [k, v] : values)
    p.Put(QLatin1String(k), v);
  return p;
}
