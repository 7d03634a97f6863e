#pragma once

// The user and firm junction: which firm a user acts for. A plain object the
// main window owns from form creation to destruction.

class TUserFirmJunction
{
public:
  TUserFirmJunction() = default;
  TUserFirmJunction(const TUserFirmJunction&) = delete;
  TUserFirmJunction& operator=(const TUserFirmJunction&) = delete;
};
