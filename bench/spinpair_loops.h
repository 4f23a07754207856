// spinpair's own loops and the ring's initialisation, included inside the
// namespace that holds a ring build: the same code runs against each of them.
// No include guard, on purpose: one copy per namespace.

inline void reset() {
  start = buffer;
  wp = start;
  rp = start;
}

inline void produce() {
  std::int32_t feitos = 0;
  std::int32_t soma = 0;
  while (feitos < ITEMS) {
    if (myadd(ITEM) != 0) {
      ++feitos;
      soma += ITEM;
    }
  }
}

inline std::int64_t consume(std::int64_t *) {
  std::int32_t feitos = 0;
  std::int32_t soma = 0;
  while (feitos < ITEMS) {
    const std::int32_t valor = myremove();
    if (valor != 0) {
      ++feitos;
      soma += valor;
    }
  }
  return soma;
}
