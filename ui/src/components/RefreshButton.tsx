// The small "Actualizar" button in a card's header that loads the card's data again.
export function RefreshButton({ onClick }: { onClick: () => unknown }) {
  return (
    <button type="button" className="btn sm" onClick={() => void onClick()}>
      Actualizar
    </button>
  );
}
