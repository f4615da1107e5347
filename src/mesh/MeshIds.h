#pragma once

/// No vertex, edge, triangle or record.
constexpr int InvalidID = -1;
